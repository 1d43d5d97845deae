// JSON text written straight into a buffer, byte for byte as QJsonDocument's compact form writes
// the same values (keys are the caller's to put in sorted order).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace orlex_standin::json {

// A string in quotes; 'utf8' must be valid UTF-8 (see validUtf8).
void appendString(std::string& out, std::string_view utf8);
void appendString(std::string& out, const QString& text);
// A number as QJsonDocument writes a double ("null" when not finite).
void appendNumber(std::string& out, double value);
// The same at 'at', which has room for kNumberRoom characters; returns the end.
constexpr std::size_t kNumberRoom = 32;
char* writeNumber(char* at, double value);
// The bytes themselves when they are UTF-8 that reads back the same, else as QString reads them.
std::string validUtf8(std::string_view bytes);
// The same as a view: of 'bytes' when they are valid, else of 'storage'.
std::string_view validUtf8(std::string_view bytes, std::string& storage);
bool isValidUtf8(std::string_view bytes);

} // namespace orlex_standin::json
