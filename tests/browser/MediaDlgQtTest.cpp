/*
 * Runs the save dialog in a real QFileDialog and plays the user from a timer. MediaDlg_SaveFile
 * blocks in the dialog's own event loop, so the timers have to be started before the call: one
 * finds the open dialog, checks the layout, picks the size and accepts, the other ends a dialog
 * that hangs. What was chosen is then read from the job. The dialog host and VELMOR_HOME are
 * global to the process and are put back before the result is asserted.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>

#include "TestHome.h"
#include "browser/mediadlg/MediaDlg.h"
#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "export/writers/Mp4Writer.h"
#include "foundation/AppVersion.h"
#include "media/FileTypes.h"
#include "platform/dialogs/qt/QtDialogHost.h"
#include "shell/settings/Registry.h"

using namespace velmor;
namespace fs = std::filesystem;

// The save dialog on Qt's own dialog under the offscreen platform: the panel lies below
// the type row, lined up with it, and choosing the frame size of an upload target fixes
// the type, the rate and the codecs. A picture of the dialog is left in the test home.
TEST(MediaDlgQt, PanelOnQtsDialogFixesAnUploadTargetsEncoding)
{
    // QApplication keeps references to argc and argv, so they have to outlive this test.
    static int argc = 1;
    static char name[] = "test_browser";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    ASSERT_EQ(FileTypes_Init(), 1);
    // Copied, because the setenv below may invalidate the pointer getenv returns.
    const std::string savedHome = std::getenv("VELMOR_HOME");
    const fs::path home = TestHome() / "mediadlg-qt";
    fs::create_directories(home);
    setenv("VELMOR_HOME", home.c_str(), 1);
    ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
    QtDialogHost host;
    Dialogs_SetHost(&host);

    int32_t row202 = -1;
    const auto rows = TargetSize_GetRows();
    // The combo box is driven by row and not by id, so the row is looked up in the table.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == 202) row202 = int32_t(i);
    const std::string out = (home / "render.mp4").string();
    bool typeListDisabled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null until the dialog is up; the timer then simply tries again.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        // The panel's controls carry their numbers as object names.
        auto* sizes = dialog->findChild<QComboBox*>(QStringLiteral("2245"));
        auto* typeLabel = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* audioLabel = dialog->findChild<QWidget*>(QStringLiteral("177"));
        auto* authorLabel = dialog->findChild<QWidget*>(QStringLiteral("179"));
        auto* genreLabel = dialog->findChild<QWidget*>(QStringLiteral("183"));
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!sizes || !typeLabel || !types || !audioLabel || !authorLabel || !genreLabel || !nameBox) {
            ADD_FAILURE() << "panel controls missing";
            dialog->reject();
            return;
        }
        // The controls may have different parents, so positions are compared in the dialog's
        // coordinates.
        EXPECT_EQ(audioLabel->mapTo(dialog, QPoint(0, 0)).x(), typeLabel->mapTo(dialog, QPoint(0, 0)).x());
        EXPECT_EQ(sizes->mapTo(dialog, QPoint(0, 0)).x(), types->mapTo(dialog, QPoint(0, 0)).x());
        EXPECT_EQ(sizes->width(), types->width());
        EXPECT_EQ(authorLabel->mapTo(dialog, QPoint(0, 0)).x(), 30);
        EXPECT_EQ(genreLabel->mapTo(dialog, QPoint(0, 0)).x(), dialog->width() / 2 + 30);
        EXPECT_GT(audioLabel->mapTo(dialog, QPoint(0, 0)).y(), types->mapTo(dialog, QPoint(0, 0)).y());

        sizes->setCurrentIndex(row202);
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
        // sent by hand.
        emit sizes->activated(row202);
        // Noted now, as the dialog's widgets are not at hand after the call.
        typeListDisabled = !types->isEnabled();
        dialog->grab().save(QString::fromStdString((TestHome() / "media-save-dialog.png").string()));
        nameBox->setText(QString::fromStdString(out));
        // accept is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    watchdog.start(20000);

    CEncoderMgr job(true, true, false);
    const int result = MediaDlg_SaveFile(0, 0, job, 0);
    Dialogs_SetHost(nullptr);
    setenv("VELMOR_HOME", savedHome.c_str(), 1);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(typeListDisabled);
    EXPECT_EQ(job.GetOutputPath().ToUtf8(), out);
    EXPECT_EQ(job.GetTargetId(), 202);
    EXPECT_EQ(job.GetFrameRate(), 20.0f);
    CMp4Writer mp4;
    const int32_t level = 3;
    // The presets are looked up by their properties, so a reordered preset table does not break
    // the test.
    EXPECT_EQ(job.GetSelectedPreset(kPresetAudio), mp4.FindAudioPreset(2, 128000));
    EXPECT_EQ(job.GetSelectedPreset(kPresetVideo), mp4.FindVideoPreset(7, &level));
}
