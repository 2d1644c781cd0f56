#pragma once
// Delimited text files as spreadsheets read them: ";" between fields, a field enclosed in double
// quotes only when it holds a ";", a double quote, CR or LF (the quote doubled inside), CR LF
// after every record, bytes written as given (UTF-8, no byte-order mark).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::csv {

inline constexpr char SEPARATORE = ';';
inline constexpr const char* FINE_RECORD = "\r\n";

// A field as written; none is the empty field.
std::string campo(std::string_view testo);

// One record with its CR LF.
std::string record(const std::vector<std::optional<std::string>>& campi);

}  // namespace core::csv
