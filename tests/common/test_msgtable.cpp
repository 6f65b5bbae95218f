/*
 * Checks GetMsgText, which finds a message by language and number. One test walks the whole number
 * range in both languages for presence and length, one asks for numbers and languages outside it,
 * and one compares chosen texts byte for byte. When a text listed here changes in the table, it
 * has to change here too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/MsgTable.h"

using namespace VTQ_COMMON;

TEST(MsgTable, EveryNumberHasTextInBothLanguages)
{
    for (int n = kMsgFirst; n <= kMsgLast; ++n) {
        for (int lang : {kLangChinese, kLangEnglish}) {
            const char* pText = GetMsgText(lang, n);
            // ASSERT rather than EXPECT, because strlen below must not be given a null pointer.
            ASSERT_NE(pText, nullptr) << "message " << n << " language " << lang;
            EXPECT_GT(std::strlen(pText), 0u) << "message " << n << " language " << lang;
            // strlen counts bytes, and a common Chinese character takes three in UTF-8: 255 of
            // them are 765 bytes, below the limit of 768.
            EXPECT_LT(std::strlen(pText), 256u * 3) << "message " << n;  // 255 characters at most
        }
    }
}

TEST(MsgTable, OutOfRangeGivesNothing)
{
    EXPECT_EQ(GetMsgText(kLangEnglish, 0), nullptr);
    EXPECT_EQ(GetMsgText(kLangEnglish, -1), nullptr);
    EXPECT_EQ(GetMsgText(kLangEnglish, kMsgLast + 1), nullptr);
    // Number 38 has a text in both languages, so a null here can come only from the language.
    EXPECT_EQ(GetMsgText(2, 38), nullptr);
    EXPECT_EQ(GetMsgText(-1, 38), nullptr);
}

TEST(MsgTable, TextsThatBoxesShow)
{
    struct {
        int n;
        const char* szEn;
        const char* szCn;
    } const cases[] = {
        {38, "Invalid character", "无效的字符"},
        {41, "Load File fail", "导入程序文件失敗"},
        {47, "Please remove duplicate VIDPID devices", "请删除重复的VIDPID设备"},
        {48, "Whether to overwrite the file ?", "是否覆盖当前文件内容?"},
        {50, "Please plug in the VTQ USB device again", "请重新插拔VTQ USB设备"},
        {51, "SetCheckDeviceId fail", "SetCheckDeviceId fail"},
        {52, "SetDeviceChange fail", "SetDeviceChange fail"},
        {53, "Search_present_device fail", "Search_Present_Device fail"},
        {54, "Invalid number (0~63)", "无效的数字 (0~63)"},
        {55, "Invalid number(-57~6)", "无效的数字 (-57~6)"},
        {58, "Please confirm whether to save the modified data and confirm to exit?",
         "请确认是否已保存修改的数据,确认退出吗?"},
        {59, "Max Length is 56 (ProductString + ManufacturerString)", "最大长度为 56 (提示名称 + 制造商信息)"},
        {61, "Not VTQ bin code,Please select other bin code", "非 VTQ EEPROM文件"},
        {67, "Whether to reset the modified parameter to the original value", "是否复位修改的参数为原始值"},
        {71, "There is not enough code size to create new AGC, Do you need more size ?",
         "没有足够的EEPROM大小来创建新的 AGC, 是否需要更多容量吗 ?"},
        {72, "Load data from EEPROM OK!", "烧录EEPROM程序成功!"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetMsgText(kLangEnglish, c.n), c.szEn) << c.n;
        EXPECT_STREQ(GetMsgText(kLangChinese, c.n), c.szCn) << c.n;
    }
    // Texts whose spaces matter.
    EXPECT_STREQ(GetMsgText(kLangEnglish, 36), "Save file ");
    // Two blanks stand before "again"; the texts of 36 and 49 end in a blank.
    EXPECT_STREQ(GetMsgText(kLangEnglish, 45), "Write fail. Please write EEPROM  again");
    EXPECT_STREQ(GetMsgText(kLangEnglish, 49), "No device ");
    EXPECT_STREQ(GetMsgText(kLangEnglish, 1), "VTQ4620 EEPROM Data Configuration Tool_");
}
