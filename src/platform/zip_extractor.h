// Unpacking a whole ZIP archive into a folder, the one way every part of the
// app (and every test) does it. An archive is checked as a whole before
// anything is written: entry names are read raw for NUL bytes, composed to
// NFC, and refused when they would land outside the folder; links are never
// created, and one that leads out marks the archive as hostile. Files are
// then written in parallel, in place (the folder is the caller's own until
// it swaps it in whole), and checked to be there.
//
// The steps are plain functions over plain records, so each can be run and
// tested on its own; extractZip runs them in order.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferro {

// One file of the archive, read whole and checked, waiting to be written.
struct ExtractedFile {
    std::filesystem::path target;
    std::string bytes;
    mode_t mode = 0644;
};

// All that an archive puts into a folder.
struct ExtractionPlan {
    std::filesystem::path root;
    std::vector<std::filesystem::path> directories; // the archive's own folder entries
    std::vector<ExtractedFile> files;
};

// A link target that resolves inside the archive's root (seen from the
// link's own folder).
bool linkStaysInside(const std::string &linkPath, const std::string &target);

// Step 1: opens the archive, checks every entry and reads every file's
// bytes (each entry's CRC is checked while it is read). Nothing is written.
std::optional<ExtractionPlan> gatherEntries(const std::string &archivePath, const std::filesystem::path &root,
                                            std::string *error);

// Step 2: the root, every folder entry and every file's parent folder.
bool createFolders(const ExtractionPlan &plan, std::string *error);

// Step 3: writes the files with 'writers' threads (0: one per core), in
// place and without a flush to disk (the caller flushes the whole tree
// once, where it must survive a crash; 'startWriteback' starts each file's
// data on its way to the disk as soon as it is written, so that flush has
// less left to wait for). The first failure is reported; the other files
// are still written.
bool writeFiles(const ExtractionPlan &plan, unsigned writers, std::string *error, bool startWriteback = false);

// Step 4: every file of the plan is in place.
bool verifyFiles(const ExtractionPlan &plan, std::string *error);

// The four steps: unpacks the archive at 'archivePath' into 'destination'
// (created when missing). false with 'error' set on any failure; a hostile
// or unreadable archive writes nothing, a failed write leaves what was
// written.
bool extractZip(const std::string &archivePath, const std::string &destination, std::string *error,
                unsigned writers = 0, bool startWriteback = false);

} // namespace ferro
