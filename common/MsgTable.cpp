/*
 * Holds the tool's message texts in Chinese and English and hands one out by language and message
 * number. A number is simply a row's position in the table, so GetMsgText needs no search: it
 * checks the range, picks the row and returns the column of the language. The table is constant
 * and nothing is filled in here; texts with %1 or %2 go out with the marks still in them.
 */
#include "common/MsgTable.h"

namespace VTQ_COMMON {
namespace {

// One row of the table, in the order its initialisers rely on: Chinese first, then English.
// Swapping the two members would swap the languages without a compile error. The numbers in the
// comments beside the rows bind nothing, so a row put in the middle would shift the number of each
// one after it; a new text belongs at the end, together with a higher kMsgLast. If kMsgLast grew
// without a row, the spare element would hold null pointers and its lookup would give nullptr.
struct MSG_ENTRY {
    const char* szChinese;
    const char* szEnglish;
};

// Index 0 is unused so that the index is the message number.
constexpr MSG_ENTRY g_Messages[kMsgLast + 1] = {
    {"", ""},
    /*  1 */ {"VTQ4620 EEPROM 数据配置工具_", "VTQ4620 EEPROM Data Configuration Tool_"},
    /*  2 */ {"万拓奎尔音频有限公司 (VQA)", "Vantor Quell Audio Co.,Ltd. (VQA)"},
    /*  3 */ {"电话: +86-000-5550-0101 (深圳办公室)", "Tel: +86-000-5550-0101 (Shenzhen office)"},
    /*  4 */ {"电话: +886-0-5550-0102 (台北办公室)", "Tel: +886-0-5550-0102 (Taipei office)"},
    /*  5 */ {"语言", "Language"},
    /*  6 */ {"中文", "CNS"},
    /*  7 */ {"英文", "EN"},
    /*  8 */ {"当前设备的VID && PID", "Active Device VID && PID"},
    /*  9 */ {"导入程序文件", "Load file"},
    /* 10 */ {"读取EEPROM程序", "Read EEPROM"},
    /* 11 */ {"EEPROM程序内容大小", "EEPROM Code Size"},
    /* 12 */ {"选择和硬件EEPROM芯片相同的型号大小", "Please select the correct EEPROM Size"},
    /* 13 */ {"USB通用信息配置", "Generic"},
    /* 14 */ {"VID", "VID"},
    /* 15 */ {"PID", "PID"},
    /* 16 */ {"复位所有参数", "Reset all"},
    /* 17 */ {"音量配置", "Volume configuration"},
    /* 18 */ {"播放音量默认参数", "Play volume default"},
    /* 19 */ {"录音音量默认参数", "Record volume default"},
    /* 20 */ {"监听/耳返音量默认参数", "Monitor volume default"},
    /* 21 */ {"耳机输出功率参数", "Headphone output power"},
    /* 22 */ {"致能麦克风增益功能", "Enable MIC Boost"},
    /* 23 */ {"监听/耳返功能默认静音", "Monitor default mute"},
    /* 24 */ {"设备属性配置", "Equipment type"},
    /* 25 */ {"播放设备类型", "Play device"},
    /* 26 */ {"耳麦", "Headset"},
    /* 27 */ {"喇叭", "Speaker"},
    /* 28 */ {"录音设备类型", "Record device"},
    /* 29 */ {"麦克风", "Mic"},
    /* 30 */ {"麦克风阵列", "Mic array"},
    /* 31 */ {"致能 MIC high Pass FilterR", "Enable MIC high pass filterR"},
    /* 32 */ {"MIC1 HPF功能", "MIC1 HPF"},
    /* 33 */ {"宣称USB产品序列串码参数", "USB product serial number"},
    /* 34 */ {"USB产品显示名称", "USB device product string"},
    /* 35 */ {"宣称USB产品制造商信息参数", "Manufacturer string"},
    /* 36 */ {"保存文件", "Save file "},
    /* 37 */ {"烧录EEPROM程序", "Write EEPROM"},
    /* 38 */ {"无效的字符", "Invalid character"},
    /* 39 */ {"数据超过最大值", "data is over max value"},
    /* 40 */ {"数据低于最小值", "data is under min value"},
    /* 41 */ {"导入程序文件失敗", "Load File fail"},
    /* 42 */ {"写入失败", "write fail"},
    /* 43 */ {"覆盖文件", "overwrite file"},
    /* 44 */ {"读取失败, 请重新读取EEPROM", "Read fail, Please read EEPROM again"},
    /* 45 */ {"烧录失败, 请重新烧录EEPROM", "Write fail. Please write EEPROM  again"},
    /* 46 */ {"请连接VTQ USB设备", "Please connect VTQ USB device"},
    /* 47 */ {"请删除重复的VIDPID设备", "Please remove duplicate VIDPID devices"},
    /* 48 */ {"是否覆盖当前文件内容?", "Whether to overwrite the file ?"},
    /* 49 */ {"没有设备 ", "No device "},
    /* 50 */ {"请重新插拔VTQ USB设备", "Please plug in the VTQ USB device again"},
    /* 51 */ {"SetCheckDeviceId fail", "SetCheckDeviceId fail"},
    /* 52 */ {"SetDeviceChange fail", "SetDeviceChange fail"},
    /* 53 */ {"Search_Present_Device fail", "Search_present_device fail"},
    /* 54 */ {"无效的数字 (0~63)", "Invalid number (0~63)"},
    /* 55 */ {"无效的数字 (-57~6)", "Invalid number(-57~6)"},
    /* 56 */ {"完成", "Done"},
    /* 57 */ {"完成", "Done"},
    /* 58 */
    {"请确认是否已保存修改的数据,确认退出吗?", "Please confirm whether to save the modified data and confirm to exit?"},
    /* 59 */ {"最大长度为 56 (提示名称 + 制造商信息)", "Max Length is 56 (ProductString + ManufacturerString)"},
    /* 60 */ {"耳机输出功率参数", "Headphone output power"},
    /* 61 */ {"非 VTQ EEPROM文件", "Not VTQ bin code,Please select other bin code"},
    /* 62 */ {"麦克风增益控制显示", "Windows system Wind gain control display"},
    /* 63 */ {"Windows系统麦克风默认+21dB增益", "Microphone gain Boost"},
    /* 64 */ {"耳机", "Headphone"},
    /* 65 */ {"导入文件内容大小", "Code Size"},
    /* 66 */ {"录音增益微调功能", "Fine tuning REC gain"},
    /* 67 */ {"是否复位修改的参数为原始值", "Whether to reset the modified parameter to the original value"},
    /* 68 */ {"确认", "OK"},
    /* 69 */ {"录音音量最大值", "Max Record volume"},
    /* 70 */ {"录音音量最小值", "Min Record volume"},
    /* 71 */
    {"没有足够的EEPROM大小来创建新的 AGC, 是否需要更多容量吗 ?",
     "There is not enough code size to create new AGC, Do you need more size ?"},
    /* 72 */ {"烧录EEPROM程序成功!", "Load data from EEPROM OK!"},
    /* 73 */
    {"24C16 EEPROM 已没有空间创建新的 AGC/IR 数据", "There is no room left in the 24C16 image for a new AGC/IR bank"},
    // From here on %1, %2 are filled in by the window.
    /* 74 */
    {"写入后读回的EEPROM数据与写入的不同 (%2 个字节): %1",
     "The EEPROM read back differs from the image written (%2 bytes): %1"},
    /* 75 */ {"'%1' 不是有效的十六进制数", "'%1' is not a valid hexadecimal number"},
    /* 76 */
    {"无法保存EEPROM原有内容的备份, 没有写入任何数据: %1",
     "The backup of the EEPROM could not be saved, so nothing was written: %1"},
    /* 77 */ {"EEPROM原有内容已备份到 %1", "EEPROM backup saved to %1"},
    // The status line while another program holds the device lock.
    /* 78 */ {"正在等待芯片: 另一个程序正在使用它", "waiting for the chip: another program is using it"},
};

}  // namespace

// Gives the text itself, not a copy: a string literal that lives as long as the program and must
// not be freed or changed. For number 5 the result is "语言" or "Language". The caller has to be
// ready for nullptr, which stands for a number out of range as well as for an unknown language.
const char* GetMsgText(int language, int number)
{
    // Has to come before the indexing: the array ends at kMsgLast, and a larger number would read
    // past it.
    if (number < kMsgFirst || number > kMsgLast)
        return nullptr;
    // Each language is compared by name, so an unknown value does not quietly fall back to one of
    // the two.
    if (language == kLangChinese)
        return g_Messages[number].szChinese;
    if (language == kLangEnglish)
        return g_Messages[number].szEnglish;
    // Reached with a valid number but a language that is neither of the two.
    return nullptr;
}

}  // namespace VTQ_COMMON
