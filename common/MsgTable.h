// The two-language message table: numbered texts shown by the message boxes
// and used as captions. Texts are UTF-8.
#pragma once

namespace VTQ_COMMON {

constexpr int kLangChinese = 0;
constexpr int kLangEnglish = 1;

constexpr int kMsgFirst = 1;
constexpr int kMsgLast = 78;

// Numbers of the messages that boxes show.
enum EMsgNumber : int {
    MSG_INVALID_CHARACTER = 38,
    MSG_LOAD_FILE_FAIL = 41,
    MSG_WRITE_FAIL = 42,
    MSG_REMOVE_DUPLICATE = 47,
    MSG_OVERWRITE_FILE = 48,
    MSG_PLUG_AGAIN = 50,
    MSG_SET_CHECK_DEVICE_ID_FAIL = 51,
    MSG_SET_DEVICE_CHANGE_FAIL = 52,
    MSG_SEARCH_PRESENT_DEVICE_FAIL = 53,
    MSG_INVALID_NUMBER_0_63 = 54,
    MSG_INVALID_NUMBER_POWER = 55,
    MSG_DONE = 56,
    MSG_CONFIRM_EXIT = 58,
    MSG_MAX_LENGTH_56 = 59,
    MSG_NOT_VTQ_IMAGE = 61,
    MSG_CONFIRM_RESET = 67,
    MSG_AGC_NEED_MORE_SIZE = 71,
    MSG_LOAD_EEPROM_OK = 72,
    MSG_AGC_NO_ROOM = 73,  // a 24C16 image has no room left for a new AGC/IR bank
    // Texts with %1 (and %2) for the window to fill in.
    MSG_READBACK_DIFFERS = 74,  // %1 the ranges, %2 the number of bytes
    MSG_INVALID_HEX = 75,       // %1 the text
    MSG_BACKUP_FAILED = 76,     // %1 why; nothing was written
    MSG_BACKUP_SAVED = 77,      // %1 the backup's path
    // The status line's while another program holds the device lock.
    MSG_WAITING_FOR_CHIP = 78,
};

// Text of message `number` in `language` (0 Chinese, 1 English);
// nullptr for a language other than 0 and 1 or a number outside the table.
const char* GetMsgText(int language, int number);

}  // namespace VTQ_COMMON
