#pragma once

#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>

namespace tessaly {

// Where a value sits in a JSON document: the keys and array positions (from 0) leading to it.
using JsonPath = std::vector<std::variant<QString, int>>;

struct JsonTextProblem {
    JsonPath path;
    QString reason;
};

// What a JSON reader lets pass but a job must not: a key given twice in one object (the reader
// keeps the last without a word) and a key or string that is no text, holding half of a UTF-16
// pair ("\udc00" is legal JSON). The first one in the document, or nothing. `json` must already
// have been read as valid JSON.
std::optional<JsonTextProblem> findJsonTextProblem(const QByteArray& json);

// The position of the first half of a broken UTF-16 pair in `text`, or nothing when it has none.
std::optional<qsizetype> brokenSurrogate(QStringView text);

}  // namespace tessaly
