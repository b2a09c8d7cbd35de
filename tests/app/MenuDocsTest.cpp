// Every menu item of the real window is described in the manual page and
// in the README, so a new item cannot go undocumented.

#include "Unit1.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// The text as a reader sees it: roff font changes and quotes gone,
// "\-" a hyphen, every run of white space one space.
QString ReadAsText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream whole;
    whole << file.rdbuf();
    QString text = QString::fromStdString(whole.str());
    text.remove(QRegularExpression(R"(\\f[BIRP])"));
    text.replace("\\-", "-");
    text.remove('"');
    text.replace(QRegularExpression(R"(\s+)"), " ");
    return text;
}

// "Save console as..." is written "Save console as"; mnemonics go.
void CollectItems(const QMenu& menu, const QString& path, QStringList& items) {
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        QString text = action->text().remove('&');
        if (text.endsWith("..."))
            text.chop(3);
        items << text;
        if (action->menu())
            CollectItems(*action->menu(), path + " > " + text, items);
    }
}

TEST(MenuDocs, EveryMenuItemIsInTheManualPageAndTheReadme) {
    ResetConnectionVariables();
    TFormMain window;
    QStringList items;
    for (QAction* top : window.MainMenuMain->actions())
        if (top->menu())
            CollectItems(*top->menu(), top->text().remove('&'), items);
    ASSERT_GT(items.size(), 10) << "the menus were not found";
    const std::string source = VIMBRA_SOURCE_DIR;
    for (const std::string document : {"/packaging/vimbra-serial-monitor.1.in", "/README.md"}) {
        const QString text = ReadAsText(source + document);
        ASSERT_FALSE(text.isEmpty()) << document;
        for (const QString& item : items)
            EXPECT_TRUE(text.contains(item))
                << '"' << item.toStdString() << "\" not in " << document;
    }
    ResetConnectionVariables();
}

} // namespace
