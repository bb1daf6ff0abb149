#pragma once

#include <QString>

#include <iosfwd>
#include <string>

class LayerList;

// The project file (".plp"): a file version line, then the composition's own
// record (the layer list writes and reads its sections). Text, one value per
// line, numbers in the C locale whatever the user's locale is.
// Threads: whoever holds the composition's user-interface role (the main
// window's thread, or the one thread of photoloom-render).
namespace project {

inline constexpr int kFileVersion = 2;

// Sets the stream to the conventions of every project record: the C locale,
// and a non-finite number written as 0, because a "nan" or "inf" could never
// be read back and would make the whole project unloadable. (Layers keep
// their values finite in the first place; this is the last guard.)
void prepareStream(std::ios& stream);

// The whole project as the bytes a file holds.
std::string toBytes(LayerList& list);

// Writes the project to path atomically: the old file stays whole until the
// new one is complete on disk. False (and error set) when it failed.
[[nodiscard]] bool write(LayerList& list, const QString& path, QString& error);

enum class ReadResult {
    Loaded,         // the composition now holds the project
    Missing,        // no such file
    Unreadable,     // it could not be opened or read
    UnknownVersion, // not a version 1 or 2 project
    Damaged,        // a section is truncated, of an unknown version or out of range
};

// Reads the project at path into list. Anything but Loaded leaves the
// composition exactly as it was; error then says why in a sentence.
[[nodiscard]] ReadResult read(LayerList& list, const QString& path, QString& error);
// The same from bytes already in memory.
[[nodiscard]] ReadResult readBytes(LayerList& list, const std::string& bytes, QString& error);

// The project title of a path: the file name without its extension.
std::string titleOf(const std::string& path);

} // namespace project
