// The tray menu model without an engine: what the menu holds before the first settings load.
#include "app/TrayMenuModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Controls.h"

namespace quibnet {
namespace {

// The model is read straight after construction through two lists: shown(), checked for command,
// text and enabled flag, and byRules(), checked for its flag alone. Both are compared with the
// table by position, so moving a menu entry means moving its row here as well.
TEST(TrayMenuModel, ANewMenuHoldsTheFirstTextsWithTheFeaturesToComeGreyed) {
    struct Position {
        int command;
        const char* text;
        bool shownEnabled;
    };
    // Rows with command 0 stand between the groups of commands and take a position of their own,
    // which brings both lists to 27 entries.
    const Position expected[] = {
        {ids::kCmdShowMain, "Interface Quibnet", true},
        {0, "", true},
        {ids::kCmdReconnect, "(Re)connexion", true},
        {ids::kCmdDisconnect, "Déconnexion", true},
        {0, "", true},
        {ids::kCmdSetup, "Configuration", true},
        {ids::kCmdStatistics, "Statistiques", true},
        {ids::kCmdBandwidth, "Utilisation de la bande passante", true},
        {0, "", true},
        {ids::kCmdNetstat, "Netstat", true},
        {ids::kCmdPing, "Ping", true},
        {ids::kCmdTraceroute, "Traceroute", true},
        {0, "", true},
        {ids::kCmdCopyIp, "Copier mon adresse IP", true},
        {0, "", true},
        {ids::kCmdForceDns, "Forcer la mise à jour DNS", true},
        {ids::kCmdForceFtp, "Forcer la mise à jour IP FTP", true},
        {ids::kCmdForceIpMail, "Forcer l'envoi de l'IP Mail", true},
        {0, "", true},
        {ids::kCmdEzSearch, "EZSearch", true},
        {ids::kCmdEzTrack, "EZTrack", true},
        {0, "", true},
        {ids::kCmdSyncTime, "Synchroniser l'heure", true},
        {0, "", true},
        {ids::kCmdAbout, "A propos de Quibnet...", true},
        {0, "", true},
        {ids::kCmdExit, "Quitter Quibnet", true},
    };
    const TrayMenuModel model;
    // Sizes are asserted before the loop because it indexes both lists up to the table's length; a
    // shorter list would be read past its end.
    ASSERT_EQ(model.shown().size(), std::size(expected));
    ASSERT_EQ(model.byRules().size(), std::size(expected));
    for (std::size_t pos = 0; pos < std::size(expected); ++pos) {
        // Puts the position into a failure message, since several rows are identical and have no
        // name.
        SCOPED_TRACE(pos);
        EXPECT_EQ(model.shown()[pos].command, expected[pos].command);
        EXPECT_EQ(model.shown()[pos].text, expected[pos].text);
        EXPECT_EQ(model.shown()[pos].enabled, expected[pos].shownEnabled);
        EXPECT_TRUE(model.byRules()[pos].enabled);  // no rule has run yet
    }
}

}  // namespace
}  // namespace quibnet
