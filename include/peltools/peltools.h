// Umbrella header: every public class family of the peltools library.
#pragma once

#include <peltools/AppErrors.h>
#include <peltools/BlockingSocket.h>
#include <peltools/Convert.h>
#include <peltools/Dxf.h>
#include <peltools/Export.h>
#include <peltools/FTPClient.h>
#include <peltools/FTPDataTypes.h>
#include <peltools/FTPFileStatus.h>
#include <peltools/FTPFolderSync.h>
#include <peltools/FTPHash.h>
#include <peltools/FTPTransfers.h>
#include <peltools/FileName.h>
#include <peltools/FreeSpace.h>
#include <peltools/Html.h>
#include <peltools/Log.h>
#include <peltools/Manuf.h>
#include <peltools/MemoryEater.h>
#include <peltools/PelCB.h>
#include <peltools/Plot.h>
#include <peltools/QuickXML.h>
#include <peltools/Undo.h>
#include <peltools/Units.h>
