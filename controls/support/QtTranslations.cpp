#include "controls/support/QtTranslations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace {

// Texts of Qt's that its Japanese catalogue lacks: the type column of the
// file dialogs names folders and drives through a context the catalogue
// does not have.
class MissingQtTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        if (context == nullptr || sourceText == nullptr ||
            std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static constexpr struct
        {
            const char* english;
            const char* japanese;
        } kTexts[] = {
            {"Folder", "フォルダ"},       {"File Folder", "フォルダ"}, {"Drive", "ドライブ"},
            {"File", "ファイル"},         {"Shortcut", "ショートカット"}, {"Unknown", "不明"},
        };
        for (const auto& text : kTexts)
            if (std::strcmp(sourceText, text.english) == 0)
                return QString::fromUtf8(text.japanese);
        return QString();
    }
};

} // namespace

QTranslator* InstallQtTranslations()
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // What Qt writes through the default locale (the file types of the
    // file dialogs, from the MIME database's comments) in Japanese too.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Asked after the catalogue: installed first.
    QCoreApplication::installTranslator(new MissingQtTexts(qApp));
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator))
    {
        delete translator;
        return nullptr;
    }
    return translator;
}
