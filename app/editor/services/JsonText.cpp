#include "editor/services/JsonText.h"

#include <set>

namespace tessaly {

namespace {

// One open object or array.
struct Container {
    bool object = false;
    std::set<QString> keys;
    int index = -1;
    bool expectingKey = true;
};

class Scanner {
public:
    explicit Scanner(const QByteArray& json) : m_json(json) {}

    std::optional<JsonTextProblem> scan() {
        while (m_pos < m_json.size()) {
            const char c = m_json[m_pos];
            if (c == '{' || c == '[') {
                startValue();
                m_open.push_back({c == '{'});
                m_path.emplace_back(0);
                ++m_pos;
            } else if (c == '}' || c == ']') {
                if (m_open.empty()) return std::nullopt;
                m_open.pop_back();
                m_path.pop_back();
                ++m_pos;
            } else if (c == ',') {
                if (!m_open.empty() && m_open.back().object) m_open.back().expectingKey = true;
                ++m_pos;
            } else if (c == '"') {
                if (auto problem = string()) return problem;
            } else if (c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_pos;
            } else {
                startValue();
                while (m_pos < m_json.size() && !QByteArrayView(",}] \t\n\r").contains(m_json[m_pos]))
                    ++m_pos;
            }
        }
        return std::nullopt;
    }

private:
    // A value begins: in an array it is the next element.
    void startValue() {
        if (m_open.empty() || m_open.back().object) return;
        m_path.back() = ++m_open.back().index;
    }

    std::optional<JsonTextProblem> string() {
        const bool key = !m_open.empty() && m_open.back().object && m_open.back().expectingKey;
        if (!key) startValue();
        const QString text = readString();
        if (key) {
            Container& object = m_open.back();
            object.expectingKey = false;
            m_path.back() = text;
            if (!object.keys.insert(text).second)
                return JsonTextProblem{m_path, QStringLiteral("is given twice")};
        }
        if (brokenSurrogate(text)) {
            return JsonTextProblem{
                m_path, key ? QStringLiteral("is a name that is no valid text (half of a UTF-16 pair)")
                            : QStringLiteral("is no valid text (it holds half of a UTF-16 pair)")};
        }
        return std::nullopt;
    }

    // The string at the cursor with its escapes resolved, as a JSON reader gives it.
    QString readString() {
        QString text;
        qsizetype run = ++m_pos;
        const auto endRun = [&] { text += QString::fromUtf8(m_json.mid(run, m_pos - run)); };
        while (m_pos < m_json.size() && m_json[m_pos] != '"') {
            if (m_json[m_pos] != '\\') {
                ++m_pos;
                continue;
            }
            endRun();
            const char escaped = m_pos + 1 < m_json.size() ? m_json[m_pos + 1] : '\\';
            m_pos += 2;
            switch (escaped) {
                case 'b':
                    text += u'\b';
                    break;
                case 'f':
                    text += u'\f';
                    break;
                case 'n':
                    text += u'\n';
                    break;
                case 'r':
                    text += u'\r';
                    break;
                case 't':
                    text += u'\t';
                    break;
                case 'u': {
                    bool ok = false;
                    const ushort unit = m_json.mid(m_pos, 4).toUShort(&ok, 16);
                    text += QChar(ok ? unit : u'\uFFFD');
                    m_pos += 4;
                    break;
                }
                default:
                    text += QChar(static_cast<char16_t>(static_cast<unsigned char>(escaped)));
            }
            run = m_pos;
        }
        m_pos = std::min(m_pos, m_json.size());
        endRun();
        ++m_pos;
        return text;
    }

    const QByteArray& m_json;
    qsizetype m_pos = 0;
    std::vector<Container> m_open;
    JsonPath m_path;
};

}  // namespace

std::optional<qsizetype> brokenSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<JsonTextProblem> findJsonTextProblem(const QByteArray& json) {
    return Scanner(json).scan();
}

}  // namespace tessaly
