// The language tables: the model's strings anchor, three headers (two "Messages" languages of
// counts 1000 and 1003, one "Menu" language of 1500 in UTF-8), their lists and their strings.
#include <cstdio>
#include <string>

#include "core/codepage.h"
#include "support/demo_parts.h"
#include "support/firmware_builder.h"

namespace quillon::support {

namespace {
struct DemoLanguage {
    uint32_t count;
    bool utf8;
    std::string (*text)(uint32_t k);  // string k (1 .. count - 1), Windows-1251 or UTF-8
};

std::string Numbered(const char* utf8Prefix, uint32_t k) {
    char digits[8];
    std::snprintf(digits, sizeof digits, " %04u", k);
    return std::string(utf8Prefix) + digits;
}

std::string English(uint32_t k) {
    switch (k) {
        case 1:
            return "Hello world";
        case 2:
            return "Messages";
        case 3:
            return std::string(300, 'L');  // no end within the 255 bytes a string is read
        case 4:
            return "Contacts";
        default:
            return Numbered("Text", k);
    }
}

std::string Russian(uint32_t k) {
    switch (k) {
        case 1:
            return "Hello again";
        case 2:
            return Utf8ToCp1251("Сообщения");
        case 3:
            return Utf8ToCp1251("Контакты");
        default:
            return Utf8ToCp1251(Numbered("Строка", k));
    }
}

std::string RussianUtf8(uint32_t k) {
    switch (k) {
        case 1:
            return "Меню";
        case 2:
            return "Привет";
        default:
            return Numbered("Пункт", k);
    }
}

const DemoLanguage kLanguages[] = {{1000, false, English}, {1003, false, Russian}, {1500, true, RussianUtf8}};
}  // namespace

void AddDemoStrings(FirmwareBuilder& b) {
    b.Put(b.Model().strings, "strings");
    constexpr int n = sizeof kLanguages / sizeof kLanguages[0];
    // The headers follow the anchor; twelve zero bytes after them end the header run.
    const uint32_t headers = b.Reserve(12 * (n + 1), "strings-headers");
    b.PutAt(headers + 12 * n, Bytes(12, 0));
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        const DemoLanguage& lang = kLanguages[i];
        const uint32_t list = b.Reserve(4 * lang.count, "strings-list" + id);
        Bytes header, words;
        AppendU32(header, list);
        AppendU32(header, lang.count);
        AppendU32(header, 0);
        b.PutAt(headers + 12 * i, header);
        b.Name("strings-header" + id, headers + 12 * i);
        AppendU32(words, lang.count);  // the first word is not a string
        for (uint32_t k = 1; k < lang.count; ++k) {
            const uint32_t at =
                b.Put(lang.text(k) + std::string(1, '\0'), k == 1 ? "strings-text" + id : "", 1);
            AppendU32(words, at);
        }
        b.PutAt(list, words);
    }
    b.Name("strings-long", b.Offset("strings-text0") + 12 + 9);
    b.Name("strings-cp1251", b.Offset("strings-text1") + 12);
    b.Name("strings-utf8", b.Offset("strings-text2"));
}

}  // namespace quillon::support
