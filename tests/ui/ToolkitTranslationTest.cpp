// The toolkit's own texts follow the program's language: Qt's French translation for French.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QWizard>

#include "app/ui/ToolkitTranslation.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

using ::testing::HasSubstr;

// Applies French, then English, through one object. Widgets are built after each switch, so their
// texts are looked up in the language then in force.
TEST(ToolkitTranslation, FrenchGivesTheToolkitsButtonsFrenchWordsAndEnglishTakesThemBack) {
    ToolkitTranslation toolkit;
    ASSERT_TRUE(toolkit.apply(kLanguageFrench)) << "qt6-translations-l10n: qtbase_fr.qm";
    {
        QMessageBox box(QMessageBox::Question, "Quibnet", "?", QMessageBox::Yes | QMessageBox::No);
        // The ampersand marks the keyboard shortcut and is not part of the word.
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Oui");
        EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Non");
    }
    QWizard wizard;
    // Only the word is looked for, since the button's text may also carry a shortcut mark or an
    // arrow.
    EXPECT_THAT(wizard.buttonText(QWizard::NextButton).toStdString(), HasSubstr("Suivant"));
    ASSERT_TRUE(toolkit.apply(kLanguageEnglish));
    QMessageBox box(QMessageBox::Question, "Quibnet", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Yes");
}

}  // namespace
}  // namespace quibnet
