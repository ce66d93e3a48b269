
namespace {

double g_limit = 60.0;
int g_uploadOpened = 0;
double g_stillTime = -2.0;

double UploadLimit(CStr& text)
{
    text = u"00:01:00";
    return g_limit;
}
int OpenUpload(CTimeline*, const CStr& mediaPath, int32_t, uintptr_t)
{
    ++g_uploadOpened;
    return mediaPath.IsEmpty() ? 1 : 0;
}
int RenderDialog(CTimeline*, const CStr&, uintptr_t, double stillTime)
{
    g_stillTime = stillTime;
    return 1;
}

}  // namespace

TEST_F(TimelineTest, UploadLengthIsCheckedAndSnapshotsGoThroughTheRenderDialog)
{
    const CStr a = Tone("a", 440.0, 2.0);
    TimelineRef t = Make();
    AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
    // Without the upload services nothing opens and nothing is said.
    EXPECT_EQ(t->CheckUploadLength(0), 0);
    EXPECT_TRUE(dialogs.messages.empty());

    TimelineUploadHooks hooks;
    hooks.getPlayLengthLimit = &UploadLimit;
    hooks.openUploadDialog = &OpenUpload;
    Timeline_SetUploadHooks(hooks);
    struct Case {
        double length;
        int opened;
    };
    for (const Case& c : {Case{60.0, 1}, Case{60.00005, 1}, Case{75.0, 0}}) {
        SCOPED_TRACE(c.length);
        t->SetLoopRegion(0.0, c.length);
        g_uploadOpened = 0;
        dialogs.messages.clear();
        EXPECT_EQ(t->CheckUploadLength(0), c.opened);
        EXPECT_EQ(g_uploadOpened, c.opened);
        if (!c.opened) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text,
                      "Cannot upload because the current play length of the mix ( 00:01:15 ) is too long.\r\n\r\n"
                      "The maximum allowed is 00:01:00");
        }
    }
    Timeline_SetUploadHooks(TimelineUploadHooks{});

    t->SetPlayPosition(1.5);
    CPlayerCtrl* ctrl = t->GetPlayerCtrl();
    Timeline_SetRenderDialogHook(&RenderDialog);
    EXPECT_EQ(ctrl->SaveSnapshot(), 1);
    EXPECT_DOUBLE_EQ(g_stillTime, 1.5);
    Timeline_SetRenderDialogHook(nullptr);
    ctrl->Release();
}
