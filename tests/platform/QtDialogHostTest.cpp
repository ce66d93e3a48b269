/*
 * Drives the Qt dialog host and the clipboard functions without a person at the screen. A host
 * call blocks until its dialog closes, so a test first registers an answer with AnswerWhenShown
 * and then makes the call; a timer runs the answer from inside the dialog's own event loop. Checks
 * in the answer cover how the host set the dialog up, and checks after the call cover what it
 * returned. The application object is shared by the whole suite, while the host and the two timers
 * belong to one test. A test that opens several dialogs must delete the timers between them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <atomic>
#include <thread>

#include "platform/clipboard/ClipboardText.h"
#include "platform/dialogs/FilePanel.h"
#include "platform/dialogs/qt/QtDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/post/EndRequest.h"

using namespace velmor;

namespace {

// Runs on Qt's offscreen platform. Each test answers its dialog from a timer as soon
// as the dialog is up; a watchdog rejects anything still open, so nothing waits for a
// person even when an answer goes wrong.
class QtDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must outlast this function.
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        // Must come before the QApplication is built, which is when Qt picks its platform; the 0
        // keeps a value that is already set.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when run by hand on a desktop
        s_app = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the application while main is still running, not among the static objects at exit.
    static void TearDownTestSuite() { s_app.reset(); }

    // Leaves the pointers as they are. A test that calls this itself must then set them to null or
    // register a new answer, or the fixture's own call would delete the timers twice.
    void TearDown() override
    {
        delete m_poll;
        delete m_watchdog;
    }

    // Call this before the blocking host call. It overwrites both timer pointers, so earlier
    // timers must be deleted first. A modal window of another type is left alone here and falls to
    // the watchdog.
    template <class Dialog>
    void AnswerWhenShown(std::function<void(Dialog*)> answer)
    {
        m_poll = new QTimer;
        QObject::connect(m_poll, &QTimer::timeout, [this, answer] {
            if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                // Stopped before the answer runs, so that an answer which lets events run can't be
                // entered a second time.
                m_poll->stop();
                answer(dialog);
            }
        });
        // An interval of 0 fires on each turn of the event loop, including the nested one a modal
        // dialog runs.
        m_poll->start(0);
        m_watchdog = new QTimer;
        m_watchdog->setSingleShot(true);
        QObject::connect(m_watchdog, &QTimer::timeout, [] {
            // Casts to the base QDialog, so a dialog of an unexpected type is closed too.
            // Rejecting it lets the blocked host call return, and the test fails after 20 seconds
            // instead of hanging.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "dialog left open";
                dialog->reject();
            }
        });
        m_watchdog->start(20000);
    }

    static std::unique_ptr<QApplication> s_app;
    QtDialogHost m_host;
    QTimer* m_poll = nullptr;
    QTimer* m_watchdog = nullptr;
};

std::unique_ptr<QApplication> QtDialogs::s_app;

}  // namespace

TEST_F(QtDialogs, MessageBoxOffersTheStyleButtonsAndReturnsTheAnswer)
{
    AnswerWhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "VelmorPC");
        EXPECT_EQ(box->text(), "line one\nline two");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->buttons().size(), 3);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Cancel)->click();
    });
    // Among Yes, No and Cancel, kMbDefButton2 makes the second one, No, the default. The CR LF in
    // the text must reach the box as a single LF.
    MessageBoxRequest request{0, "VelmorPC", "line one\r\nline two", kMbYesNoCancel | kMbIconQuestion | kMbDefButton2};
    EXPECT_EQ(m_host.MessageBox(request), kIdCancel);
}

// A request to end the program (a signal's) answers the box that is up as Cancel, or
// as its only button, and while it stands no further box shows.
TEST_F(QtDialogs, AnEndRequestAnswersCancelOrTheOnlyButtonAndShowsNoFurtherBox)
{
    const struct {
        uint32_t style;
        int answer;
    } kBoxes[] = {{kMbOk, kIdOk}, {kMbOkCancel, kIdCancel}, {kMbYesNoCancel, kIdCancel}, {kMbRetryCancel, kIdCancel}};
    for (const auto& b : kBoxes) {
        bool shown = false;
        // This answer presses nothing: the end request itself has to close the box. If it doesn't,
        // the watchdog reports it.
        AnswerWhenShown<QMessageBox>([&](QMessageBox*) {
            shown = true;
            Post_RequestEnd();
        });
        const MessageBoxRequest request{0, "VelmorPC", "text", b.style | kMbIconWarning};
        EXPECT_EQ(m_host.MessageBox(request), b.answer) << b.style;
        EXPECT_TRUE(shown);
        // The next AnswerWhenShown would overwrite these pointers, so the used timers are deleted
        // here and the pointers cleared.
        delete m_poll;
        m_poll = nullptr;
        delete m_watchdog;
        m_watchdog = nullptr;
        shown = false;
        // The request still stands, so the same call must return the same answer without a box;
        // shown staying false proves that none came up.
        AnswerWhenShown<QMessageBox>([&](QMessageBox*) { shown = true; });
        EXPECT_EQ(m_host.MessageBox(request), b.answer) << b.style;
        EXPECT_FALSE(shown) << b.style;
        // Without this the next style's first box would not show, and the request would carry over
        // into later tests.
        Post_ClearEndRequest();
        // The callback refers to shown, a local of this pass, so its timer must be gone before the
        // pass ends.
        delete m_poll;
        m_poll = nullptr;
        delete m_watchdog;
        m_watchdog = nullptr;
    }
}

// Qt has no Try Again or Continue button: they carry their own texts and answer 10 and
// 11; Cancel is the escape.
TEST_F(QtDialogs, CancelTryAgainContinueAnswersWithTheirValues)
{
    // The null entry stands for leaving the box by escape instead of pressing a button.
    const char* const presses[] = {"Try Again", "Continue", "Cancel", nullptr};
    for (const char* pressed : presses) {
        AnswerWhenShown<QMessageBox>([pressed](QMessageBox* box) {
            // An ASSERT in an answer leaves just the callback. The box then stays up until the
            // watchdog rejects it.
            ASSERT_EQ(box->buttons().size(), 3);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            QAbstractButton* target = nullptr;
            // The & that marks a shortcut letter is removed from a copy of the text, so
            // "&Continue" would match "Continue" and the button keeps its label.
            for (QAbstractButton* b : box->buttons())
                if (pressed && b->text().remove(QLatin1Char('&')) == QLatin1String(pressed)) target = b;
            // Cancel is one of Qt's standard buttons, so it is found by its id and not by a text
            // that Qt supplies.
            if (pressed && std::string(pressed) == "Cancel") target = box->button(QMessageBox::Cancel);
            if (pressed) {
                ASSERT_NE(target, nullptr) << pressed;
                target->click();
            } else {
                EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
                box->reject();
            }
        });
        MessageBoxRequest request{0, "VelmorPC", "cache", kMbCancelTryContinue | kMbIconWarning};
        int expected = !pressed ? kIdCancel : std::string(pressed) == "Try Again" ? kIdTryAgain
                     : std::string(pressed) == "Continue"                         ? kIdContinue
                                                                                   : kIdCancel;
        EXPECT_EQ(m_host.MessageBox(request), expected) << (pressed ? pressed : "escape");
        // Run by hand after each press; clearing the pointers afterwards makes the fixture's own
        // call after the last pass harmless.
        TearDown();
        m_poll = nullptr;
        m_watchdog = nullptr;
    }
}

TEST_F(QtDialogs, SaveDialogGivesThePathAndTheFilterInUse)
{
    // The spaces and the comma check that the path comes back in one piece. The folder is created
    // first so that the dialog can open in it.
    std::string target = Folder_Get(FolderKind::Temp) + "/a folder, with a name/song.mix";
    std::string folder = target.substr(0, target.rfind('/'));
    QDir().mkpath(QString::fromStdString(folder));
    AnswerWhenShown<QFileDialog>([](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(), QStringList({"Text files (*.txt)", "Mixes (*.vmq *.vmqa)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), "Mixes (*.vmq *.vmqa)");
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides its override
    });
    FileRequest request;
    request.save = true;
    request.title = "Save mix";
    // Patterns are separated by semicolons here and by spaces in Qt, so "*.vmq;*.vmqa" has to show
    // up as "Mixes (*.vmq *.vmqa)".
    request.filters = {{"Text files", "*.txt"}, {"Mixes", "*.vmq;*.vmqa"}};
    // Counts from 1, so 2 is "Mixes"; the index given back counts the same way.
    request.filterIndex = 2;
    request.startPath = target;
    std::string path;
    int index = 0;
    ASSERT_TRUE(m_host.PickFile(request, path, index));
    EXPECT_EQ(path, target);
    EXPECT_EQ(index, 2);

    // A caller that confirms replacing itself (for the name it will really write) asks
    // the dialog not to.
    TearDown();
    // The call to TearDown deleted the first pair of timers, and this stores a new pair in their
    // place.
    AnswerWhenShown<QFileDialog>([](QFileDialog* dialog) {
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        static_cast<QDialog*>(dialog)->accept();
    });
    request.confirmReplace = false;
    ASSERT_TRUE(m_host.PickFile(request, path, index));
}

// A panel of the caller's below Qt's save dialog: built below the type list, filled and
// told of the type change, a list change and OK through the controls by id.
struct RecordingPanel : FilePanel {
    uint32_t GetTemplateId() const override { return 15277; }
    // Puts all three arguments into the text, so the test can see what the host passed: row 1 of
    // list 2245 with data 7 reads "item 2245/1=7".
    std::string GetItemText(int32_t id, int32_t index, int64_t data) override
    {
        return "item " + std::to_string(id) + "/" + std::to_string(index) + "=" + std::to_string(data);
    }
    // The second flag marks a separator, here the row whose data is 0.
    FileItemLook GetItemLook(int32_t, int32_t, int64_t data) override { return {data == 7, data == 0}; }
    void OnInitDone(FileDialogControls& c) override
    {
        types = c.TypeCount();
        c.ListAdd(2245, 0);
        c.ListAdd(2245, 7);
        c.ListAdd(2233, 1);
        // Selects the row holding 7. This must not come back through OnSelChange, as the test
        // expects a single change, the later one to row 0.
        c.ListSetSel(2245, 1);
        c.SetText(2237, "Title");
        c.Enable(2233, false);
    }
    void OnTypeChange(FileDialogControls& c) override
    {
        // Counts from 0, unlike the index PickFile returns: choosing the second type records 1
        // here and gives 2 there.
        typeChanges.push_back(c.TypeGetSel());
        // Replaces the name the dialog started with, which is why the picked path ends in
        // renamed.vmq and not start.txt.
        c.SetText(kFileDlgNameBox, "renamed.vmq");
    }
    void OnSelChange(FileDialogControls& c, int32_t id) override { changes.push_back({id, c.ListGetSel(id)}); }
    // Lines the first label up with the type label, as a panel does.
    void OnSize(FileDialogControls& c) override
    {
        const FileDlgRect type = c.GetRect(kFileDlgTypeLabel);
        FileDlgRect label = c.GetRect(177);
        // Takes over the horizontal edges alone; the label keeps its own top and bottom.
        label.left = type.left;
        label.right = type.right;
        c.SetRect(177, label);
        typeBottom = c.GetRect(kFileDlgTypeList).bottom;
        clientWidth = c.GetRect(kFileDlgClient).right - c.GetRect(kFileDlgClient).left;
    }
    void OnFileOk(FileDialogControls& c) override
    {
        // Copies the values while the controls still exist, so the test can check them after
        // PickFile has returned.
        okTitle = c.GetText(2237);
        okData = c.ListGetData(2245, c.ListGetSel(2245));
    }

    int32_t types = 0;
    // Starts at a value the test refuses, since it expects 0 or less; an OnSize that never ran
    // would be noticed.
    int32_t typeBottom = 1;
    int32_t clientWidth = 0;
    std::vector<int32_t> typeChanges;
    std::vector<std::pair<int32_t, int32_t>> changes;
    std::string okTitle;
    // Differs from the expected 0, so a missing OnFileOk shows up.
    int64_t okData = -1;
};

TEST_F(QtDialogs, SaveDialogCarriesTheCallersPanel)
{
    const std::string folder = Folder_Get(FolderKind::Temp);
    RecordingPanel panel;
    AnswerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        // The host names each widget after its control id, which is how the test finds them.
        auto* box = dialog->findChild<QWidget*>(QStringLiteral("filePanel"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* sizes = dialog->findChild<QComboBox*>(QStringLiteral("2245"));
        auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("2237"));
        auto* video = dialog->findChild<QComboBox*>(QStringLiteral("2233"));
        ASSERT_TRUE(box && types && sizes && title && video);
        // The two widgets can have different parents, so both are mapped to the dialog before the
        // panel's top is compared with the type list's lower edge.
        EXPECT_GE(box->mapTo(dialog, QPoint(0, 0)).y(), types->mapTo(dialog, QPoint(0, types->height())).y());
        // Rectangles reach the panel in its own coordinates: the type list lies above it.
        EXPECT_LE(panel.typeBottom, 0);
        EXPECT_EQ(panel.clientWidth, dialog->width());
        auto* typeLabel = dialog->findChild<QWidget*>(QStringLiteral("fileTypeLabel"));
        auto* audioLabel = box->findChild<QWidget*>(QStringLiteral("177"));
        ASSERT_TRUE(typeLabel && audioLabel);
        EXPECT_EQ(audioLabel->mapTo(dialog, QPoint(0, 0)).x(), typeLabel->mapTo(dialog, QPoint(0, 0)).x());
        EXPECT_EQ(audioLabel->width(), typeLabel->width());
        EXPECT_EQ(sizes->itemText(1), "item 2245/1=7");
        EXPECT_EQ(sizes->currentIndex(), 1);
        EXPECT_EQ(title->text(), "Title");
        EXPECT_FALSE(video->isEnabled());
        // Keeps a picture for a person to look at; the test doesn't check whether saving worked.
        dialog->grab().save(QString::fromStdString(folder + "/save-dialog-panel.png"));

        // Items are drawn by the panel's rules: a grey gradient under the selected one,
        // white otherwise, light grey in a disabled list.
        auto paintItem = [](QComboBox* combo, int row, QStyle::State state) {
            QImage image(300, 30, QImage::Format_RGB32);
            // Black is none of the expected colours, so a pixel the delegate failed to paint would
            // fail the checks.
            image.fill(Qt::black);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 300, 30);
            // Enabled is set for each item, even in the disabled list, so the delegate has to
            // learn the disabled look from the list itself.
            option.state = state | QStyle::State_Enabled;
            option.font = combo->font();
            combo->itemDelegate()->paint(&painter, option, combo->model()->index(row, 0));
            painter.end();
            return image;
        };
        const QImage selected = paintItem(sizes, 1, QStyle::State_Selected);
        // Column 290 is near the right edge, away from the short text. Red stands for the whole
        // grey, and the tolerance of 3 allows for rounding in the gradient.
        EXPECT_NEAR(qRed(selected.pixel(290, 0)), 233, 3);
        EXPECT_NEAR(qRed(selected.pixel(290, 29)), 177, 3);
        EXPECT_EQ(paintItem(sizes, 0, QStyle::State_None).pixel(290, 15), qRgb(255, 255, 255));
        EXPECT_EQ(paintItem(video, 0, QStyle::State_Selected).pixel(290, 15), qRgb(244, 244, 244));
        const QImage separator = paintItem(sizes, 0, QStyle::State_Selected);
        EXPECT_EQ(separator.pixel(290, 0), qRgb(255, 255, 255));  // a separator is never selected
        EXPECT_EQ(sizes->itemDelegate()->sizeHint(QStyleOptionViewItem(), sizes->model()->index(0, 0)).height(),
                  QFontMetrics(QStyleOptionViewItem().font).height() + 10);

        // What a click on the second type emits.
        types->setCurrentIndex(1);
        // setCurrentIndex doesn't emit activated, which Qt keeps for a choice by the user, so the
        // test emits it. Both signals of one click must add up to a single OnTypeChange.
        emit types->activated(1);
        emit types->textActivated(types->itemText(1));
        sizes->setCurrentIndex(0);
        emit sizes->activated(0);
        title->setText(QStringLiteral("Typed"));
        static_cast<QDialog*>(dialog)->accept();
    });
    FileRequest request;
    request.save = true;
    request.confirmReplace = false;
    request.title = "Save media to:";
    request.filters = {{"Text files", "*.txt"}, {"Mixes", "*.vmq"}};
    request.startPath = folder + "/start.txt";
    // The request holds a plain pointer, so the panel must outlive the PickFile call.
    request.panel = &panel;
    std::string path;
    int index = 0;
    ASSERT_TRUE(m_host.PickFile(request, path, index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(path, folder + "/renamed.vmq");
    EXPECT_EQ(panel.types, 2);
    EXPECT_EQ(panel.typeChanges, std::vector<int32_t>{1});
    EXPECT_EQ(panel.changes, (std::vector<std::pair<int32_t, int32_t>>{{2245, 0}}));
    EXPECT_EQ(panel.okTitle, "Typed");
    EXPECT_EQ(panel.okData, 0);
}

TEST_F(QtDialogs, FolderPickerStartsThereAndCancelIsFalse)
{
    std::string start = Folder_Get(FolderKind::Temp);
    AnswerWhenShown<QFileDialog>([start](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), start);
        dialog->reject();
    });
    // Preset so that the check after the cancelled call can tell that the output was left
    // untouched.
    std::string folder = "unchanged";
    EXPECT_FALSE(m_host.PickFolder({0, "Choose", start, false}, folder));
    EXPECT_EQ(folder, "unchanged");
}

TEST_F(QtDialogs, ColourPickerTakesAndGivesColorRefsAndCustomColours)
{
    AnswerWhenShown<QColorDialog>([](QColorDialog* dialog) {
        EXPECT_EQ(dialog->currentColor(), QColor(0x11, 0x22, 0x33));
        // Qt keeps its custom colours for the whole application, so the host must copy the
        // caller's in before showing the dialog and out again afterwards.
        EXPECT_EQ(QColorDialog::customColor(1), QColor(0xAA, 0xBB, 0xCC));
        QColorDialog::setCustomColor(2, QColor(1, 2, 3));
        dialog->setCurrentColor(QColor(0x40, 0x80, 0xC0));
        dialog->accept();
    });
    // Red sits in the lowest byte and blue in the third: 0x00332211 is red 0x11, green 0x22, blue
    // 0x33. On the way back, QColor(0x40, 0x80, 0xC0) becomes 0x00C08040.
    uint32_t colour = 0x00332211;
    CustomColours custom{};
    custom[1] = 0x00CCBBAA;
    ASSERT_TRUE(m_host.PickColour(0, colour, custom));
    EXPECT_EQ(colour, 0x00C08040u);
    EXPECT_EQ(custom[1], 0x00CCBBAAu);
    EXPECT_EQ(custom[2], 0x00030201u);
}

// A worker's message box runs on the UI thread while the worker waits for its answer.
TEST_F(QtDialogs, AWorkersMessageBoxIsShownByTheUiThreadAndAnswered)
{
    AnswerWhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->thread(), QCoreApplication::instance()->thread());
        EXPECT_EQ(box->text(), "from a worker");
        box->button(QMessageBox::Ok)->click();
    });
    std::atomic<int> answer{-1};
    // Set after answer, so once the loop below sees it the answer is already stored.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        answer = m_host.MessageBox({0, "VelmorPC", "from a worker", kMbOk});
        finished = true;
    });
    while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Joining before the loop has ended would block the thread that has to show the box, and both
    // threads would wait for each other.
    worker.join();
    EXPECT_EQ(answer, kIdOk);
}

TEST_F(QtDialogs, ClipboardTextRoundTrips)
{
    // Mixes characters of one to four UTF-8 bytes; the last one needs two UTF-16 units in a
    // QString.
    const std::string text = "Zeile 1\nÜber – 音楽 🎵";
    ASSERT_TRUE(ClipText_Set(text));
    std::string back;
    ASSERT_TRUE(ClipText_Get(back));
    EXPECT_EQ(back, text);
    // The main thread joins at once and handles no events, so a read from a worker has to fail by
    // itself and not wait for the UI thread.
    std::thread worker([&] { EXPECT_FALSE(ClipText_Get(back)); });
    worker.join();
}
