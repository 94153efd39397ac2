// Umbrella header: every public class family of the peltools library.
#pragma once

#include <peltools/Export.h>
#include <peltools/Manuf.h>
#include <peltools/FTPDataTypes.h>
#include <peltools/Convert.h>
#include <peltools/FileName.h>
#include <peltools/QuickXML.h>
#include <peltools/Units.h>
#include <peltools/BlockingSocket.h>
#include <peltools/FTPClient.h>
#include <peltools/AppErrors.h>
#include <peltools/PelCB.h>
#include <peltools/MemoryEater.h>
#include <peltools/FreeSpace.h>
#include <peltools/Html.h>
#include <peltools/Dxf.h>
#include <peltools/FTPFileStatus.h>
#include <peltools/Undo.h>
#include <peltools/Plot.h>
#include <peltools/Log.h>
#include <peltools/FTPTransfers.h>
