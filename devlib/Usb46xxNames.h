// The names the facade shares with the device's other programs: the three
// machine-wide locks and the four device-ID groups.
#pragma once

namespace USB46XX_MGR {

constexpr const char* kAudioMutexName = "Global\\VTQ_AudioMutex_{3F1C9A2E-7B44-4D0A-9E61-5C2B8F0D7A13}";
constexpr const char* kHidMutexName = "Global\\VTQ_HidMutex_{A7D2E915-0C3B-4F68-B1E4-92C7D05F3B86}";
constexpr const char* kSpeakerMutexName = "Global\\VTQ_SpeakerMutex_{6E0B4C71-D29A-4B3F-8A57-1F3E6C9D2B40}";

constexpr const char* kUsbGroupName = "VTQ USB DeviceId Group";
constexpr const char* kHidGroupName = "VTQ HID DeviceId Group";
constexpr const char* kAudioGroupName = "VTQ AUDIO DeviceId Group";
constexpr const char* kHidSymGroupName = "VTQ HIDSYM DeviceId Group";

// Construction results (GetConstructionResult).
constexpr int kConstructOk = 0;
constexpr int kConstructNoMutexes = 1;
constexpr int kConstructSelectionFailed = 2;

// Results of the facade's own.
constexpr int kFacadeOk = 0;
constexpr int kFacadeNoInterface = -1;
constexpr int kFacadeSelectFailed = 1;
constexpr int kSelectSearchFailed = -1;
constexpr int kSelectProbeFailed = 1;
constexpr int kFilterOn = 1;

}  // namespace USB46XX_MGR
