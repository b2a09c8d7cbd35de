// The program writes no file the user did not choose: the toolkit's file
// dialog keeps no state under the user's home. Runs with a fresh home of
// its own, set before the toolkit starts, where the toolkit would write.

#include "ConsoleCommands.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Home;

std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (!it->is_directory())
            found.push_back(it->path().string());
    return found;
}

// The real Save console as... dialog, answered with a file name.
TEST(NoSettings, FileDialogsLeaveNothingInTheHome) {
    ResetConnectionVariables();
    TempDir chosen;
    const std::string saved = chosen.Path() + "console.txt";
    TFormMain window;
    window.show();
    for (int round = 0; round < 2; ++round) {
        // Answers once the dialog shows; gives up (cancelling) after a bound.
        int tries = 0;
        bool answered = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QFileDialog* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                    dialog = found;
            if (!dialog) {
                if (++tries > 100)
                    answer.stop();
                return;
            }
            answer.stop();
            // Visit another folder first, as a user would.
            dialog->setDirectory(QString::fromStdString(chosen.Path()));
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(saved));
            QMetaObject::invokeMethod(dialog, "accept");
            answered = true;
        });
        answer.start(50);
        window.Commands->MenuItemSaveConsole->trigger();
        ASSERT_TRUE(answered);
    }
    EXPECT_TRUE(std::filesystem::exists(saved));
    std::ostringstream files;
    for (const std::string& file : FilesUnder(Home))
        files << file << "\n";
    EXPECT_EQ(files.str(), "") << "written under the home";
    window.close();
    ResetConnectionVariables();
}

} // namespace

int main(int argc, char** argv) {
    char home[] = "/tmp/vimbra-home-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    Home = home;
    // Where the toolkit looks for the user's configuration.
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (Home + "/.config").c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(Home, ignored);
    return result;
}
