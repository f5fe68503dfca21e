#pragma once

#include <memory>

class QTranslator;

namespace quibnet {

// The toolkit's own texts in the program's language: the standard buttons of the message boxes
// ("Oui", "Non", "Annuler"), the file and colour choosers. French takes Qt's own translation
// (qtbase_fr from the system's Qt translations); English is the toolkit's own language. The
// program's language comes from its settings, not from the desktop's locale.
class ToolkitTranslation {
public:
    ToolkitTranslation();
    ~ToolkitTranslation();
    ToolkitTranslation(const ToolkitTranslation&) = delete;
    ToolkitTranslation& operator=(const ToolkitTranslation&) = delete;

    // Installs the translation of the language index (0 French, 1 English; any other: none).
    // False when the French translation could not be found (the toolkit's texts stay English).
    bool apply(int language);
    // Whether a translation is installed now.
    bool installed() const { return installed_; }

private:
    std::unique_ptr<QTranslator> french_;
    bool loaded_ = false;
    bool installed_ = false;
    int language_ = -1;
};

}  // namespace quibnet
