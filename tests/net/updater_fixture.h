#pragma once
// A server whose plugin checks the reference update server of this build (a loopback port fixed at
// configure time). The plugin under test is a copy with a marker appended, so its digest is its own: the
// update server answers it and tells every other installation on the machine "N".
#include <fstream>
#include <regex>

#include "util/md5.h"
#include "net_test_util.h"
#include "test_release.h"

namespace nettest
{

class UpdaterTest : public ::testing::Test
{
protected:
    const std::string VERSION = "4.6";

    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        fs::create_directories(m_dir.File("plugin"));
        fs::create_directories(GameDir());
        // The plugin under test, with the VDF files that come with it.
        const fs::path built = sim::TesmarPluginPath();
        for (const auto& entry : fs::directory_iterator(built.parent_path()))
            if (entry.path().extension() == ".vdf")
                fs::copy_file(entry.path(), m_dir.File("plugin/" + entry.path().filename().string()));
        m_release = ReadBytes(built.string());
        const std::string bytes = m_release + "\ntesmar-net-test " + m_dir.Path();
        std::ofstream(PluginCopy(), std::ios::binary) << bytes;
        m_ownDigest = MD5StringHex(bytes);
    }

    std::string GameDir() const { return m_dir.File("game"); }
    std::string PluginCopy() const { return m_dir.File("plugin/tesmar_i486.so"); }

    // The update server for this test's plugin, serving the built plugin as release 4.6.
    void StartUpdateServer(std::vector<std::string> args, bool sign = true)
    {
        std::ofstream(m_dir.File("release.so"), std::ios::binary) << m_release;
        std::vector<std::string> all = {"--module",  m_dir.File("release.so"),
                                        "--version", VERSION,
                                        "--id",      "rel-46",
                                        "--port",    std::to_string(TESMAR_TEST_UPDATE_PORT),
                                        "--client",  m_ownDigest};
        if (sign)
        {
            const std::string signature = SignWithTestKey(m_dir.File("release.so"));
            ASSERT_FALSE(signature.empty()) << "tesmar-sign could not sign the release";
            all.insert(all.end(), {"--signature", signature});
        }
        all.insert(all.end(), args.begin(), args.end());
        m_updates =
            std::make_unique<PeerProcess>(TESMAR_UPDATESERVER_PROGRAM, all, m_dir.File("updates.log"));
        ASSERT_TRUE(m_updates->Started()) << "the reference update server did not start";
    }

    // Boots the server on the test's game directory and loads a library (the marked copy by default).
    void Boot(const std::string& library = "")
    {
        sim::ServerProfile profile;
        profile.gameDir = GameDir();
        m_server = std::make_unique<sim::TestServer>(profile);
        ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
        ASSERT_TRUE(m_server->LoadPlugin(library.empty() ? PluginCopy() : library))
            << m_server->ConsoleOutput();
        m_server->AdvanceTicks(1);
    }

    bool LogHas(const std::string& text) { return Contains(PluginLog(S()), text); }
    bool WaitForLog(const std::string& text)
    {
        return RunUntil(S(), [&] { return LogHas(text); });
    }
    std::string Addon(const std::string& name) const { return GameDir() + "/addons/" + name; }

    sim::TestServer& S() { return *m_server; }

    ScratchDir m_dir;
    std::string m_ownDigest;
    std::string m_release;
    std::unique_ptr<PeerProcess> m_updates;
    std::unique_ptr<sim::TestServer> m_server;
};

} // namespace nettest
