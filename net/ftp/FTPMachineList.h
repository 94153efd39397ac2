// Parser of machine listings (MLSD lines and the entry line of an MLST
// reply): "fact=value;fact=value; name".
#pragma once

#include <peltools/FTPFileStatus.h>

#include <string_view>

namespace nsFTP {

/// What the type fact of a machine-listing line says.
enum class MachineEntryKind {
  Unknown,    // no type fact
  File,       // type=file
  Directory,  // type=dir
  Current,    // type=cdir: the listed folder itself
  Parent,     // type=pdir: a folder above it
  Other,      // any other type (OS.unix=slink:..., OS.unix=chr-..., ...)
};

/// Resets status and fills it from one line without its line end. The facts
/// end at the first space; the name is everything after that space, spaces
/// and semicolons included. Facts are "name=value" pieces ended by ";" (the
/// last one may lack it); fact names and the values of type and perm count
/// without case; unknown facts and pieces without "=" are ignored; a fact
/// given twice counts with its last value.
///   type    file, dir, cdir, pdir: the kind; OS.unix=slink...: a link,
///           Attributes "l", its target after the ":" (OS.unix=slink:/srv/a)
///           in LinkTarget
///   size    decimal bytes => size type exact (not a number: unknown)
///   modify  YYYYMMDDHHMMSS[.fraction], UTC => time type exact
///   perm    "r" => retrievable, "e" => enterable; without perm a file is
///           retrievable, a folder enterable, a link both
///   unique  => ID, ID type full
///   unix.owner / unix.uid, unix.group / unix.gid => UID, GID
/// False when the line has no space or the name is empty.
///   "type=file;size=4096;modify=19700102000000;perm=r; a b;c.txt"
///     => retrievable file "a b;c.txt", 4096 bytes, time 86400 exact
bool ParseMachineLine(std::string_view line, CFTPFileStatus& status,
                      MachineEntryKind* kind = nullptr);

}  // namespace nsFTP
