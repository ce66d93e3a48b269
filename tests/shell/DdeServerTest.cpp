/*
 * Tests the path of an open request from a second program instance to the queue of files to open.
 * A client connects to the instance socket, names an application and a topic, and after the
 * acknowledgement sends execute commands. The channel hands these to the server, but they are only
 * interpreted when kMsgDdeExecute is dispatched, which the tests do themselves because their
 * server has no window. The channel has to be stopped before that, so that no conversation is
 * still handing over commands. The remaining tests cover damaged records, silent or foreign peers,
 * and the opening of queued files.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/instance/InstanceChannel.h"
#include "platform/instance/OpenRecords.h"
#include "platform/pipe/LocalPipe.h"
#include "shell/DdeServer.h"

namespace velmor {
namespace {

// Payload of an initiate record: both names in one string, with a NUL between them.
std::u16string Names(const std::u16string& application, const std::u16string& topic)
{
    std::u16string text = application;
    text += u'\0';
    text += topic;
    return text;
}

std::vector<std::u16string> Queue(CDdeServer& server)
{
    return server.GetQueue();
}

class OpenRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raise callback does nothing; conversations are passed to m_server.
        ASSERT_TRUE(m_channel.Start(Instance_SocketPath(), [](void*) {}, nullptr, &m_server));
    }
    void TearDown() override
    {
        m_channel.Stop();
        // The limit is global and one test shortens it.
        OpenRecords_SetIdleLimitMs(10000);
    }
    // What a conversation left for the window to interpret.
    std::vector<std::u16string> Interpreted()
    {
        m_channel.Stop();  // every conversation has ended and handed over its commands
        // Stands in for the window's message loop, as m_server was made with window 0. TearDown
        // stops the channel a second time after this.
        EXPECT_EQ(m_server.Dispatch(kMsgDdeExecute), 1);
        return Queue(m_server);
    }

    // Declared before the channel, so it is destroyed after it and outlives the conversations that
    // use it.
    CDdeServer m_server{CStr(u"VelmorPC"), 0};
    CInstanceServer m_channel;
};

TEST_F(OpenRequests, OnlyTheApplicationAndSystemTopicAreAnsweredWithoutCase)
{
    const struct {
        // Letter case is ignored, but the whole name has to match: "VelmorPCX" fails although it
        // begins with the right name, and an empty name is no wildcard.
        std::u16string application, topic;
        bool answered;
    } kCases[] = {
        {u"VelmorPC", u"system", true},
        {u"velmorpc", u"SYSTEM", true},
        {u"VelmorPC", u"topics", false},
        {u"", u"system", false},
        {u"VelmorPC", u"", false},
        {u"VelmorPCX", u"system", false},
    };
    for (const auto& c : kCases) {
        // The command list is empty, so the result depends on the opening exchange alone.
        EXPECT_EQ(Instance_SendCommands(Instance_SocketPath(), c.application, c.topic, {}, 5000), c.answered)
            << std::string(c.application.begin(), c.application.end());
    }
}

TEST_F(OpenRequests, ExecuteCommandsAreAcknowledgedThenOnlyOpenCommandsQueueTheirPath)
{
    // Unlike the names, the command word is matched with case: "OPEN" queues nothing. The path
    // ends at the closing quote and bracket, so " trailing" is dropped, while a command without
    // that ending queues nothing. An empty path is still queued.
    const struct {
        std::vector<std::u16string> commands;
        std::vector<std::u16string> queued;
    } kCases[] = {
        {{u"open(\"/m/a.mix\")"}, {u"/m/a.mix"}},
        {{u"OPEN(\"/m/a.mix\")"}, {}},
        {{u"open(\"\")"}, {u""}},
        {{u"open(\"/m/a.mix\")", u"open(\"/m/b.vmz\")"}, {u"/m/a.mix", u"/m/b.vmz"}},
        {{u"open(\"/m/a.mix"}, {}},
        {{u"open(\""}, {}},
        {{u"open(\"/m/a b.mix\") trailing"}, {u"/m/a b.mix"}},
        {{u"open(\"/m/\u00e9t\u00e9.mix\")"}, {u"/m/\u00e9t\u00e9.mix"}},
    };
    for (const auto& c : kCases) {
        CDdeServer server(CStr(u"VelmorPC"), 0);
        CInstanceServer channel;
        // The suffix gives this channel its own socket, since the fixture's channel is already
        // listening on the plain path.
        ASSERT_TRUE(channel.Start(Instance_SocketPath() + ".t", [](void*) {}, nullptr, &server));
        // True for malformed commands as well: the acknowledgement says that a command arrived,
        // not that it could be interpreted.
        EXPECT_TRUE(Instance_SendCommands(Instance_SocketPath() + ".t", u"VelmorPC", u"system", c.commands, 5000));
        channel.Stop();
        EXPECT_EQ(server.Dispatch(kMsgDdeExecute), 1);
        EXPECT_EQ(Queue(server), c.queued) << c.commands.size();
    }
}

TEST_F(OpenRequests, AnOversizedRecordOrAnUnknownKindEndsTheConversationWithNothingQueued)
{
    // A non-zero value is the size in bytes of an oversized record; 0 selects the unknown kind.
    for (const uint32_t header : {uint32_t(70 * 1024), 0u}) {
        CLocalPipe pipe;
        ASSERT_TRUE(pipe.Connect(Instance_SocketPath()));
        ASSERT_TRUE(OpenRecords_Write(pipe, OpenRecordKind::Initiate, Names(u"VelmorPC", u"system")));
        OpenRecord answer;
        ASSERT_EQ(OpenRecords_Read(pipe, answer, 5000), OpenReadResult::Ok);
        EXPECT_EQ(answer.kind, OpenRecordKind::Ack);
        if (header != 0) {
            // 70 KiB of "open(\"aaa...\")" in one record.
            std::u16string big = u"open(\"" + std::u16string(header / 2 - 8, u'a') + u"\")";
            // The result is ignored because the server may hang up before the whole record is
            // written.
            OpenRecords_Write(pipe, OpenRecordKind::Execute, big);
        } else {
            // Four bytes of kind, low byte first, then four bytes of payload length: kind 9 with
            // no payload.
            const uint8_t unknown[8] = {9, 0, 0, 0, 0, 0, 0, 0};
            ASSERT_EQ(pipe.Send(unknown, sizeof unknown), 8);
        }
        EXPECT_NE(OpenRecords_Read(pipe, answer, 5000), OpenReadResult::Ok);  // closed, no ack
    }
    // Asked only after both rounds, because it stops the channel that the second round still
    // needs.
    EXPECT_TRUE(Interpreted().empty());
}

TEST_F(OpenRequests, ASilentPeerIsDisconnectedAfterTheIdleLimit)
{
    OpenRecords_SetIdleLimitMs(200);
    CLocalPipe pipe;
    ASSERT_TRUE(pipe.Connect(Instance_SocketPath()));
    ASSERT_TRUE(OpenRecords_Write(pipe, OpenRecordKind::Initiate, Names(u"VelmorPC", u"system")));
    OpenRecord answer;
    ASSERT_EQ(OpenRecords_Read(pipe, answer, 5000), OpenReadResult::Ok);
    char byte;
    EXPECT_EQ(pipe.Read(&byte, 1, 5000), 0);  // the server hung up well before our own limit
}

TEST_F(OpenRequests, TheRaiseRequestStillWorksBesideConversations)
{
    // Stays connected without sending a command to the end of the test, so the later requests, and
    // the channel's stop too, have to get past an open conversation.
    CLocalPipe silent;
    ASSERT_TRUE(silent.Connect(Instance_SocketPath()));
    ASSERT_TRUE(OpenRecords_Write(silent, OpenRecordKind::Initiate, Names(u"VelmorPC", u"system")));
    EXPECT_TRUE(Instance_AskRaise(Instance_SocketPath(), 5000));
    EXPECT_TRUE(Instance_SendCommands(Instance_SocketPath(), u"VelmorPC", u"system", {u"open(\"/x.mix\")"}, 5000));
    EXPECT_EQ(Interpreted(), std::vector<std::u16string>{u"/x.mix"});
}

// The peer is a separate process of another user; it uses only system calls after fork.
TEST_F(OpenRequests, APeerOfAnotherUserIsClosedUnanswered)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string path = Instance_SocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Reached from inside its folder, so that the folders above need not let the other
    // user through and the peer check itself is what refuses.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(folder.size() + 1);
    // Strictly less, which leaves room for the terminating NUL that is copied along.
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    // Others may pass through the folder but not list it. The socket itself also needs write
    // permission, without which the connect would fail before the peer check is reached.
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    // Written out by hand so that the child needs no library code: kind 1, then the length 30. The
    // names are 8 letters, a NUL and 6 letters, so 15 units of 2 bytes, low byte first.
    uint8_t initiate[8 + 2 * 15] = {1, 0, 0, 0, 30, 0, 0, 0};
    const char16_t names[] = u"VelmorPC\0system";
    for (int i = 0; i < 15; ++i) {
        initiate[8 + 2 * i] = uint8_t(names[i]);
        initiate[9 + 2 * i] = uint8_t(names[i] >> 8);
    }
    const pid_t child = fork();
    if (child == 0) {
        // The folder is entered while still root, as the other user might not get through the
        // folders above. Exit code 2 or 3 means that the set-up failed, 1 that an answer came, 0
        // that the peer was turned away.
        if (chdir(folder.c_str()) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        if (send(fd, initiate, sizeof initiate, MSG_NOSIGNAL) != long(sizeof initiate)) _exit(0);  // already closed
        uint8_t answer[8];
        // _exit ends the child without running the exit handlers or flushing the buffers copied
        // from the test program.
        _exit(read(fd, answer, sizeof answer) <= 0 ? 0 : 1);  // closed (or reset) without an answer
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Closes the folder to other users again once the child has finished.
    chmod(folder.c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Interpreted().empty());
}

TEST(AppOpenQueuedFiles, WithoutAMixingWindowTheQueueStaysThenOpensInOrder)
{
    CDdeServer server(CStr(u"VelmorPC"), 0);
    DdeServer_Set(&server);
    // Execute is called directly, so the path is queued at once without a message or a channel.
    server.Execute(u"open(\"/m/a.mix\")");
    server.Execute(u"open(\"/m/b.mix\")");
    App_SetMixingOpenFile(nullptr);
    EXPECT_EQ(App_OpenQueuedFiles(), 0);
    EXPECT_EQ(server.GetQueue().size(), 2u);
    static std::vector<std::u16string> opened;
    App_SetMixingOpenFile([](const CStr& path) { opened.emplace_back(path.GetString(), size_t(path.GetLength())); });
    // Two files are opened but the result is 1: it tells that something was opened, not how many.
    EXPECT_EQ(App_OpenQueuedFiles(), 1);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"/m/a.mix", u"/m/b.mix"}));
    EXPECT_EQ(server.GetQueue().size(), 0u);
    EXPECT_EQ(App_OpenQueuedFiles(), 0);  // nothing left
    App_SetMixingOpenFile(nullptr);
    DdeServer_Set(nullptr);
}

}  // namespace
}  // namespace velmor
