/*
 * Connects menu items, a find bar and a log label to the console pane and the receive log.
 * Commands run straight from their actions, and what the window has to show leaves as signals. The
 * pane may hold less than all the kept lines, so finding, selecting, copying and saving first make
 * it show them all; an event filter does the same for keys and clicks on the pane. LogShown
 * remembers what the label last said, which lets the regular flush notice a log that stopped by
 * itself.
 */
#include "ConsoleCommands.h"

#include "MenuItems.h"
#include "UserFile.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {
// One constant for both signals, because ReasonEnded has to carry the very text that ReasonToShow
// gave.
const std::string OlderLinesDroppedReason =
    "Older lines dropped - the view is on the oldest line kept";
} // namespace

TConsoleCommands::TConsoleCommands(QMenuBar& bar, QMenu& program, QAction* exitItem,
                                   QAction* beforeMenu, QPlainTextEdit& pane, TConsolePane& console,
                                   TReceiveLog& log, QWidget* parent)
    : QObject(parent), Log(log), Pane(pane), Console(console) {
    MenuItemStartLog = new QAction("Start &log...", &program);
    MenuItemStopLog = new QAction("S&top log", &program);
    MenuItemSaveConsole = new QAction("&Save console as...", &program);
    MenuItemSaveConsole->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    program.insertActions(exitItem, {MenuItemStartLog, MenuItemStopLog, MenuItemSaveConsole});
    program.insertSeparator(exitItem);
    MenuItemStopLog->setEnabled(false);

    MenuItemEdit = new QMenu("&Edit", &bar);
    MenuItemEdit->setObjectName("MenuItemEdit");
    bar.insertMenu(beforeMenu, MenuItemEdit);
    // The usual keys, shown in the menu; a focused send line or find line
    // still takes them for its own text.
    MenuItemCopy = MenuItemEdit->addAction("&Copy");
    MenuItemCopy->setShortcut(QKeySequence::Copy);
    MenuItemSelectAll = MenuItemEdit->addAction("Select &all");
    MenuItemSelectAll->setShortcut(QKeySequence::SelectAll);
    MenuItemEdit->addSeparator();
    MenuItemFind = MenuItemEdit->addAction("&Find...");
    MenuItemFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    MenuItemEdit->addSeparator();
    MenuItemClearConsole = MenuItemEdit->addAction("C&lear console");

    MenuItemView = new QMenu("&View", &bar);
    MenuItemView->setObjectName("MenuItemView");
    bar.insertMenu(beforeMenu, MenuItemView);
    // The ticks get their first values before the toggled handlers are connected further down, so
    // building the menu applies no options to the console.
    MenuItemHex = AddCheckable(MenuItemView, "&Hex", false);
    MenuItemTimestamps = AddCheckable(MenuItemView, "&Timestamps", false);
    MenuItemAnsiColours = AddCheckable(MenuItemView, "&ANSI colours", false);
    MenuItemView->addSeparator();
    MenuItemFollow = AddCheckable(MenuItemView, "&Follow new data", true);
    MenuItemLongScrollback = AddCheckable(MenuItemView, "&Long scrollback", false);

    // The find bar: a line to type in, next and previous, and the outcome.
    FindBar = new QWidget(parent);
    FindBar->setObjectName("FindBar");
    FindText = new QLineEdit(FindBar);
    FindText->setObjectName("FindText");
    FindText->setAccessibleName("Find");
    FindText->setPlaceholderText("Find in the console");
    FindPrevious = new QPushButton("&Previous", FindBar);
    FindNext = new QPushButton("&Next", FindBar);
    FindResult = new QLabel(FindBar);
    FindResult->setObjectName("FindResult");
    auto* findLayout = new QHBoxLayout(FindBar);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->addWidget(FindText, 1);
    findLayout->addWidget(FindPrevious);
    findLayout->addWidget(FindNext);
    findLayout->addWidget(FindResult);
    FindBar->hide();
    FindText->installEventFilter(this);

    LogState = new QLabel(parent);
    LogState->setObjectName("LogState");
    LogState->setContentsMargins(4, 0, 4, 0);
    LogState->hide();

    Console.PlaceDropped = [this] { emit ReasonToShow(OlderLinesDroppedReason); };
    // Back at the end, the view is on the newest lines again; scrolled up,
    // it needs every line held.
    connect(Pane.verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // With a range of 0 to 80, a value of 79 asks for the whole text, and 80 ends the message
        // about dropped lines.
        if (value < Pane.verticalScrollBar()->maximum())
            Console.ShowWhole();
        else
            emit ReasonEnded(OlderLinesDroppedReason);
    });
    // Selecting with the mouse or the keys reaches every line held.
    Pane.installEventFilter(this);
    PaneViewport = Pane.viewport();
    PaneViewport->installEventFilter(this);

    // Copying takes what the pane shows, as it looks.
    connect(MenuItemCopy, &QAction::triggered, this, [this] {
        Console.ShowWhole();
        Pane.copy();
    });
    connect(MenuItemSelectAll, &QAction::triggered, this, [this] {
        Console.ShowWhole();
        Pane.selectAll();
    });
    connect(MenuItemFind, &QAction::triggered, this, [this] {
        FindBar->show();
        FindText->setFocus();
        FindText->selectAll();
    });
    connect(MenuItemClearConsole, &QAction::triggered, this, [this] {
        // The signal goes first, so that directly connected listeners have dropped their lines
        // before the pane is emptied.
        emit ConsoleCleared();
        Console.Clear();
    });
    // Scrolling back to the end resumes following whatever the menu says:
    // the pane decides that itself, the menu holds what the user chose.
    for (QAction* option : {MenuItemHex, MenuItemTimestamps, MenuItemAnsiColours, MenuItemFollow})
        connect(option, &QAction::toggled, this, [this] { ApplyViewOptions(); });
    connect(MenuItemLongScrollback, &QAction::toggled, this, [this](bool on) {
        emit ScrollbackChosen(on ? TConsoleLines::LongScrollback : TConsoleLines::ShortScrollback);
    });
    connect(FindNext, &QPushButton::clicked, this, [this] { Find(false); });
    connect(FindPrevious, &QPushButton::clicked, this, [this] { Find(true); });
    connect(MenuItemStartLog, &QAction::triggered, this, [this] { StartLog(); });
    connect(MenuItemStopLog, &QAction::triggered, this, [this] { StopLog(); });
    connect(MenuItemSaveConsole, &QAction::triggered, this, [this] { SaveConsole(); });

    AskFileName = [parent](const QString& title) {
        return QFileDialog::getSaveFileName(parent, title, QString(), QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    // Append is the default button, so Enter keeps what the file holds. Escape or closing the box
    // matches neither added button and comes out as Cancel.
    AskAppendOrReplace = [parent](const QString& path) {
        QMessageBox box(QMessageBox::Question, "Start log",
                        "The file " + path + " exists. Add to its end, or replace it?",
                        QMessageBox::Cancel, parent);
        QPushButton* append = box.addButton("&Append", QMessageBox::AcceptRole);
        QPushButton* replace = box.addButton("&Replace", QMessageBox::DestructiveRole);
        box.setDefaultButton(append);
        box.exec();
        if (box.clickedButton() == append)
            return TExisting::Append;
        if (box.clickedButton() == replace)
            return TExisting::Replace;
        return TExisting::Cancel;
    };
}

void TConsoleCommands::ApplyViewOptions() {
    TConsoleOptions options;
    options.Hex = MenuItemHex->isChecked();
    options.Timestamps = MenuItemTimestamps->isChecked();
    options.AnsiColours = MenuItemAnsiColours->isChecked();
    options.FollowNewData = MenuItemFollow->isChecked();
    Console.SetOptions(options);
}

// Watches the pane, its viewport and the find line. Only the keys the find bar uses up return
// true; other events go on to their target after the work here.
bool TConsoleCommands::eventFilter(QObject* watched, QEvent* event) {
    // Before the pane acts on a key, a click or its focus.
    const QEvent::Type type = event->type();
    // ShortcutOverride arrives before a shortcut is looked up, so the lines are back even when the
    // key ends as a menu command and not as a KeyPress.
    if ((type == QEvent::FocusIn || type == QEvent::ShortcutOverride || type == QEvent::KeyPress) &&
        watched == &Pane)
        Console.ShowWhole();
    if (type == QEvent::MouseButtonPress && watched == PaneViewport)
        Console.ShowWhole();
    // A pane made shorter (the plot opening below it) keeps its scroll
    // value: a view that showed the end would stop following.
    if (type == QEvent::Resize && watched == &Pane && MenuItemFollow->isChecked()) {
        // The filter runs before the pane handles the resize, so the bar still has its old range
        // and can tell whether the end was in view. The new maximum exists only afterwards, hence
        // the queued call: a value of 80 in 0 to 80 stays at 80 when the range grows to 90, then
        // moves to 90.
        QScrollBar* bar = Pane.verticalScrollBar();
        if (bar->value() >= bar->maximum())
            QMetaObject::invokeMethod(
                this, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
    }
    if (watched == FindText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            FindBar->hide();
            Pane.setFocus();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift turns the search backwards.
            Find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Case-insensitive, wrapping at either end. The match is selected, and a
// selection stays on its text while data arrives.
void TConsoleCommands::Find(bool backwards) {
    const QString text = FindText->text();
    if (text.isEmpty())
        return;
    // The search covers just the text the pane holds, so the held lines must be in it first.
    Console.ShowWhole();
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = Pane.find(text, flags);
    if (!found) {
        // Nothing lay ahead of the cursor, so the search runs once more from the far end.
        // textCursor returns a copy: moving this one leaves the pane alone, and kept still has the
        // old place and selection, put back if the second try fails too. With one match at 40 and
        // the cursor at 45, a forward search fails, starts again at 0 and selects it.
        QTextCursor from = Pane.textCursor();
        from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        const QTextCursor kept = Pane.textCursor();
        Pane.setTextCursor(from);
        found = Pane.find(text, flags);
        if (!found)
            Pane.setTextCursor(kept);
    }
    FindResult->setText(found ? QString() : "no match");
}

void TConsoleCommands::StartLog() {
    const QString path = AskFileName("Start log");
    if (path.isEmpty())
        return;
    bool replace = false;
    if (QFileInfo::exists(path)) {
        const TExisting answer = AskAppendOrReplace(path);
        if (answer == TExisting::Cancel)
            return;
        replace = answer == TExisting::Replace;
    }
    if (!Log.Start(path.toStdString(), replace)) {
        emit ReasonToShow("Log not started: " + Log.Problem());
        return;
    }
    ShowLogState();
}

void TConsoleCommands::StopLog() {
    Log.Stop();
    ShowLogState();
}

// LogShown without a running log means that it stopped by itself since the last refresh, which is
// a failure to report. ShowLogState then clears LogShown, so the reason is given once and later
// calls return at the first test.
void TConsoleCommands::FlushLog() {
    // A write may also have failed while the bytes were read.
    if (!LogShown || (Log.Running() && Log.Flush()))
        return;
    emit ReasonToShow("Log stopped: " + Log.Problem());
    ShowLogState();
}

// Takes the state from the log itself and sets the menu item, the label and LogShown together, so
// it has to follow whatever starts or stops the log.
void TConsoleCommands::ShowLogState() {
    const bool running = Log.Running();
    LogShown = running;
    MenuItemStopLog->setEnabled(running);
    LogState->setVisible(running);
    LogState->setText(running ? "Log: " + QFileInfo(QString::fromStdString(Log.Path())).fileName()
                              : QString());
    LogState->setToolTip(running ? QString::fromStdString(Log.Path()) : QString());
}

void TConsoleCommands::SaveConsole() {
    const QString path = AskFileName("Save console as");
    if (path.isEmpty())
        return;
    Console.ShowWhole();
    // A local keeps the UTF-8 bytes alive while the save reads them through a pointer and a
    // length.
    const QByteArray text = Console.DisplayedText().toUtf8();
    std::string problem;
    if (!SaveUserFile(path.toStdString(), {text.constData(), size_t(text.size())}, problem))
        emit ReasonToShow("Console not saved: " + problem);
}
