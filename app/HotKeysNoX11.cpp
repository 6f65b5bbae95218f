// Builds without X11 headers: the hot keys are always application-wide shortcuts.
#include "app/HotKeys.h"

namespace VTQ_APP {

std::unique_ptr<IHotKeyBackend> CreateX11HotKeyBackend(std::function<void(EHotKey)> /*onPress*/) { return nullptr; }

}  // namespace VTQ_APP
