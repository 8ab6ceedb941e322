#pragma once
// Console and log texts of the batch command language.
#include <string_view>

namespace pellux::batch_text {

// Parser rejections.
inline constexpr std::string_view kInvalidCommand = "Invalid command: ";
inline constexpr std::string_view kInvalidCommandSyntax = "Invalid command syntax: ";
inline constexpr std::string_view kInvalidTransferType = "Invalid transfer type: ";
inline constexpr std::string_view kInvalidSleepTime = "Invalid sleep time: ";
// A switch's rejection of a value that is no yes/no is in its row (batch/switch_table.h).

// Command files.
inline constexpr std::string_view kUnableToOpenCommandFile = "Unable to open command file.";
inline constexpr std::string_view kErrorReadingFile = "Error reading file.";

// Words of the rendering.
inline constexpr std::string_view kYesWord = "yes";
inline constexpr std::string_view kNoWord = "no";
// Written for a set flag, whichever of binary, b, image or i was given; the lower-case forms of
// this word and the next must stay in kTypeWords.
inline constexpr std::string_view kBinaryWord = "binary";
inline constexpr std::string_view kAsciiWord = "ASCII";

}  // namespace pellux::batch_text
