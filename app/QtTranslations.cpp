// Qt's own catalogue for the standard buttons, loaded once and installed while the window is in Chinese.
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "common/MsgTable.h"
#include "common/Trace.h"

namespace VTQ_APP {

// Takes the catalogue out of the application before m_Translator is destroyed with this object.
CQtTranslationMgr::~CQtTranslationMgr()
{
    if (m_bInstalled)
        QCoreApplication::removeTranslator(&m_Translator);
}

bool CQtTranslationMgr::Apply(int language)
{
    if (language != VTQ_COMMON::kLangChinese) {
        if (m_bInstalled)
            QCoreApplication::removeTranslator(&m_Translator);
        m_bInstalled = false;
        return true;
    }
    // A failed load leaves m_bLoaded false, so the next change to Chinese tries again; a loaded
    // catalogue is kept through English and not read twice.
    if (!m_bLoaded) {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        m_bLoaded = m_Translator.load(QStringLiteral("qtbase_zh_CN"), dir);
        if (!m_bLoaded)
            VTQ_COMMON::Trace("[QtTranslations] no qtbase_zh_CN in %s", qPrintable(dir));
    }
    // Repeating Chinese skips the install, which would otherwise list the same translator twice.
    if (m_bLoaded && !m_bInstalled)
        m_bInstalled = QCoreApplication::installTranslator(&m_Translator);
    return m_bInstalled;
}

}  // namespace VTQ_APP
