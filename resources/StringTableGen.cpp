// Build-time generator of the string table: reads resources/strings.tsv and writes
//   StringIds.h          one quibnet::str::k<Name> constant per base,
//   StringTableData.cpp  the texts compiled in as a constant array.
// It refuses a table that code could misread: unsorted or duplicate bases, blocks of ten entries
// that overlap, bad names, unknown escapes, empty texts, text that is not UTF-8.
//
// Usage: quibnet_strgen <strings.tsv> <output directory>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Entries taken by one base: the French text, the English text and eight more (a third text or "*").
constexpr int kEntriesPerBlock = 10;

struct Record {
    int line = 0;
    int base = 0;
    std::string name;
    std::string french;
    std::optional<std::string> english;  // absent: a single French-only entry
    std::optional<std::string> third;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
    std::cerr << file << ":" << line << ": error: " << message << "\n";
    std::exit(1);
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) {
            return false;  // a sequence cut short by the end of the line
        }
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string unescape(const std::string& file, int line, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            fail(file, line, "a text ends with a lone backslash");
        }
        const char next = text[++i];
        switch (next) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                fail(file, line, std::string("unknown escape \\") + next + " (only \\n, \\t and \\\\ exist)");
        }
    }
    return out;
}

bool pascalCase(const std::string& name) {
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::vector<Record> parse(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(file, 0, "cannot open the string table");
    }
    std::vector<Record> records;
    std::set<std::string> names;
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        if (raw.empty() || raw[0] == '#') {
            continue;
        }
        if (!validUtf8(raw)) {
            fail(file, lineNo, "the line is not valid UTF-8");
        }
        const std::vector<std::string> f = splitTabs(raw);
        if (f.size() < 3 || f.size() > 5) {
            fail(file, lineNo, "expected BASE, NAME, FRENCH[, ENGLISH[, THIRD]] separated by tabs");
        }
        Record r;
        r.line = lineNo;
        if (f[0].empty() || f[0].find_first_not_of("0123456789") != std::string::npos || f[0].size() > 6) {
            fail(file, lineNo, "the base '" + f[0] + "' is not a positive decimal number");
        }
        r.base = std::stoi(f[0]);
        if (r.base <= 0) {
            fail(file, lineNo, "the base must be positive");
        }
        r.name = f[1];
        if (!pascalCase(r.name)) {
            fail(file, lineNo, "the name '" + r.name + "' is not a PascalCase identifier");
        }
        if (!names.insert(r.name).second) {
            fail(file, lineNo, "the name '" + r.name + "' is used twice");
        }
        r.french = unescape(file, lineNo, f[2]);
        if (r.french.empty()) {
            fail(file, lineNo, "empty French text");
        }
        if (f.size() >= 4) {
            r.english = unescape(file, lineNo, f[3]);
            if (r.english->empty()) {
                fail(file, lineNo, "empty English text (a French-only entry is written with three columns)");
            }
        }
        if (f.size() == 5) {
            r.third = unescape(file, lineNo, f[4]);
            if (r.third->empty()) {
                fail(file, lineNo, "empty third text");
            }
        }
        if (!records.empty()) {
            const Record& prev = records.back();
            const int prevEnd = prev.base + (prev.english ? kEntriesPerBlock : 1);
            if (r.base == prev.base) {
                fail(file, lineNo, "base " + std::to_string(r.base) + " is listed twice");
            }
            if (r.base < prev.base) {
                fail(file, lineNo,
                     "base " + std::to_string(r.base) + " is out of order (after " + std::to_string(prev.base) + ")");
            }
            if (r.base < prevEnd) {
                fail(
                    file, lineNo,
                    "base " + std::to_string(r.base) + " lies inside the entries of base " + std::to_string(prev.base));
            }
        }
        records.push_back(std::move(r));
    }
    if (records.empty()) {
        fail(file, lineNo, "the string table is empty");
    }
    return records;
}

// A C++ string literal. Bytes outside printable ASCII become octal escapes (at most three digits, so the
// next character can never be swallowed), which keeps the generated file independent of the source charset.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Writes only when the content differs, so an unchanged table does not rebuild everything that
// includes StringIds.h.
void writeIfChanged(const std::filesystem::path& path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == content) {
                return;
            }
        }
    }
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            fail(tmp.string(), 0, "cannot write");
        }
    }
    std::filesystem::rename(tmp, path);
}

std::string idsHeader(const std::vector<Record>& records) {
    std::ostringstream h;
    h << "// Generated from resources/strings.tsv by quibnet_strgen: do not edit.\n"
         "#pragma once\n\n"
         "namespace quibnet {\n\n"
         "// The base of one text of the string table (entry base + language index holds it).\n"
         "struct StringId {\n"
         "    int base;\n"
         "    friend constexpr bool operator==(StringId, StringId) = default;\n"
         "};\n\n"
         "namespace str {\n";
    for (const Record& r : records) {
        h << "inline constexpr StringId k" << r.name << "{" << r.base << "};\n";
    }
    h << "}  // namespace str\n\n"
         "inline constexpr int kStringBaseCount = "
      << records.size()
      << ";\n\n"
         "}  // namespace quibnet\n";
    return h.str();
}

std::string dataSource(const std::vector<Record>& records) {
    std::ostringstream c;
    c << "// Generated from resources/strings.tsv by quibnet_strgen: do not edit.\n"
         "#include \"base/StringTableData.h\"\n\n"
         "namespace quibnet::detail {\n"
         "namespace {\n\n"
         "constexpr StringRecord kRecords[] = {\n";
    for (const Record& r : records) {
        c << "    {" << r.base << ", " << literal(r.name) << ", " << literal(r.french) << ", "
          << (r.english ? literal(*r.english) : "nullptr") << ", " << (r.third ? literal(*r.third) : "nullptr")
          << "},\n";
    }
    c << "};\n\n"
         "}  // namespace\n\n"
         "std::span<const StringRecord> builtInStringRecords() { return kRecords; }\n\n"
         "}  // namespace quibnet::detail\n";
    return c.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quibnet_strgen <strings.tsv> <output directory>\n";
        return 2;
    }
    const std::vector<Record> records = parse(argv[1]);
    const std::filesystem::path outDir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    writeIfChanged(outDir / "StringIds.h", idsHeader(records));
    writeIfChanged(outDir / "StringTableData.cpp", dataSource(records));
    return 0;
}
