// Qt's own texts (the standard buttons of message boxes and dialogs) follow the
// window's language: Chinese installs Qt's zh_CN catalogue, English removes it.
#pragma once

#include <QTranslator>

namespace VTQ_APP {

class CQtTranslationMgr {
public:
    CQtTranslationMgr() = default;
    ~CQtTranslationMgr();
    CQtTranslationMgr(const CQtTranslationMgr&) = delete;
    CQtTranslationMgr& operator=(const CQtTranslationMgr&) = delete;

    // true when Qt's texts are now in `language` (0 Chinese, 1 English); false when
    // the Chinese catalogue is not installed on this machine (Qt's texts stay English).
    bool Apply(int language);

private:
    QTranslator m_Translator;
    bool m_bLoaded = false;
    bool m_bInstalled = false;
};

}  // namespace VTQ_APP
