/*
 * Switches Qt's own widget texts between French and their built-in English by installing or
 * removing one translator on the application. The catalogue is read at the first request for
 * French and then kept, so later switches only install or remove it.
 */
#include "app/ui/ToolkitTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "base/StringTable.h"

namespace quibnet {
namespace {
// The toolkit's translation catalogue: its widgets' texts, the standard buttons among them.
constexpr const char* kCatalogue = "qtbase_fr";
}  // namespace

ToolkitTranslation::ToolkitTranslation() : french_(std::make_unique<QTranslator>()) {}

ToolkitTranslation::~ToolkitTranslation() {
    if (installed_) {
        QCoreApplication::removeTranslator(french_.get());
    }
}

bool ToolkitTranslation::apply(int language) {
    if (language == language_) {
        // A repeated request does no work and repeats the earlier outcome. After a failed load,
        // French is tried again only once another language has been applied in between.
        return language != kLanguageFrench || installed_;
    }
    language_ = language;
    if (language != kLanguageFrench) {
        if (installed_) {
            QCoreApplication::removeTranslator(french_.get());
            installed_ = false;
        }
        return true;
    }
    if (!loaded_) {
        loaded_ = french_->load(QString::fromLatin1(kCatalogue), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    if (loaded_ && !installed_) {
        installed_ = QCoreApplication::installTranslator(french_.get());
    }
    return installed_;
}

}  // namespace quibnet
