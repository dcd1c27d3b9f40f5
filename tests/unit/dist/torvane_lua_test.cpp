// The Wireshark dissector (dist/torvane.lua) spells the protocol's numbers as the C++ code
// does: every name of the headers below is in its table with the same value, and it has
// no name the headers lack.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "devices/devices.h"
#include "link/packet_structures.h"
#include "link/protocol_tags.h"
#include "platform/pcapng.h"

namespace {

using Names = std::map<std::string, std::string>;

std::string readSource(const std::string &relative)
{
    std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/" + relative);
    EXPECT_TRUE(in.good()) << relative;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A number as written in either language, as decimal text; strings keep their quotes.
std::string normal(const std::string &value)
{
    if (value[0] == '"')
        return value;
    return std::to_string(std::stoul(value, nullptr, 0));
}

// `NAME = 0x12,` and `constexpr char NAME[] = "text";` of the names with these prefixes.
Names cppNames(const std::string &text, const std::regex &prefix)
{
    Names names;
    static const std::regex number(R"(^\s*(?:enum[^{]*\{\s*)?([A-Z][A-Z0-9_]*)\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+)u?\s*[,}])");
    static const std::regex string(R"(^constexpr char ([A-Z][A-Z0-9_]*)\[\]\s*=\s*("[^"]*");)");
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if ((std::regex_search(line, m, number) || std::regex_search(line, m, string)) &&
            std::regex_search(m[1].str(), prefix))
            names[m[1]] = normal(m[2]);
    return names;
}

// The lines between the table's markers in the Lua file.
Names luaNames()
{
    const std::string text = readSource("dist/torvane.lua");
    const size_t begin = text.find("-- BEGIN PROTOCOL TABLE");
    const size_t end = text.find("-- END PROTOCOL TABLE");
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    Names names;
    static const std::regex entry(R"(^\s*([A-Z][A-Z0-9_]*)\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+|"[^"]*"),)");
    std::istringstream lines(text.substr(begin, end - begin));
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_search(line, m, entry))
            names[m[1]] = normal(m[2]);
    return names;
}

Names allCppNames()
{
    Names all;
    const struct {
        const char *file;
        const char *prefixes;
    } sources[] = {
        {"link/protocol_tags.h", "^(CMD_|SERVICE_ITEM_|STATUS_TAG_|TALD_STATUS_SUB_|SETUP_SUB_|PCM_|BOOT_ANSWER_)"},
        {"link/packet_structures.h", "^(PACKET_|DMX_)"},
        {"devices/devices.h", "^(DEV_BRAND_|DEV_KIND_|DEV_CHANN_(UP|DOWN|M)$|DEV_ERR_)"},
        {"platform/pcapng.h", "^(PCAPNG_LINKTYPE_|PCAPNG_DIRECTION_|CAPTURE_RECORD_)"},
    };
    for (const auto &s : sources) {
        Names names = cppNames(readSource(s.file), std::regex(s.prefixes));
        EXPECT_FALSE(names.empty()) << s.file;
        all.insert(names.begin(), names.end());
    }
    // Sums of other names are not numbers of the wire.
    all.erase("PACKET_MAX_SIZE");
    return all;
}

TEST(DissectorTable, ReadsTheHeadersAsTheCompilerDoes)
{
    // The text reading above is checked against compiled values, so a header written
    // differently cannot slip past it.
    const Names cpp = allCppNames();
    const std::pair<const char *, unsigned> compiled[] = {
        {"CMD_IDENTIFY", CMD_IDENTIFY},          {"STATUS_TAG_BATT", STATUS_TAG_BATT},
        {"SETUP_SUB_NAME", SETUP_SUB_NAME},      {"PACKET_KIND_LINK", PACKET_KIND_LINK},
        {"DMX_OFS_CRC", DMX_OFS_CRC},            {"PCM_OFS_TIME110", PCM_OFS_TIME110},
        {"DEV_BRAND_QRB", DEV_BRAND_QRB},        {"DEV_CHANN_M", DEV_CHANN_M},
        {"CAPTURE_RECORD_BREAK", CAPTURE_RECORD_BREAK},
        {"PCAPNG_LINKTYPE_USER0", PCAPNG_LINKTYPE_USER0},
    };
    for (const auto &c : compiled) {
        ASSERT_TRUE(cpp.count(c.first)) << c.first;
        EXPECT_EQ(cpp.at(c.first), std::to_string(c.second)) << c.first;
    }
    EXPECT_EQ(cpp.at("BOOT_ANSWER_PGMERR"), std::string("\"") + BOOT_ANSWER_PGMERR + "\"");
}

TEST(DissectorTable, AgreesWithTheCppNames)
{
    const Names cpp = allCppNames();
    const Names lua = luaNames();
    for (const auto &[name, value] : cpp) {
        auto it = lua.find(name);
        if (it == lua.end())
            ADD_FAILURE() << name << " = " << value << " is missing in dist/torvane.lua";
        else
            EXPECT_EQ(it->second, value) << name;
    }
    for (const auto &[name, value] : lua)
        EXPECT_TRUE(cpp.count(name)) << name << " in dist/torvane.lua is no name of the C++ code";
}

} // namespace
