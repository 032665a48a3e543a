// "Tools" > "Create/Correct .JAD file": a JAR's descriptor written beside it from the menu.
#include <QAction>
#include <cstdlib>
#include <filesystem>

#include "app_fixture.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

class JadMenuTest : public AppTest {};

// The JAR is built with the JDK's jar tool through the shell, so the jar command must be on PATH;
// its size is read after it is built because the descriptor has to carry the exact byte count.
TEST_F(JadMenuTest, WritesTheJadBesideTheJarOrSaysTheJarIsBad) {
    Start();
    WriteWholeFile((temp / "manifest.txt").string(),
                   "MIDlet-1: Snake, /i.png, Snake\nMIDlet-Name: Snake\nMIDlet-Vendor: Acme\nMIDlet-Version: 1.0\n");
    WriteWholeFile((temp / "Main.class").string(), "not really a class");
    const std::string cmd = "cd '" + temp.string() + "' && jar cfm Snake.jar manifest.txt Main.class";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto size = fs::file_size(temp / "Snake.jar");

    // prompts.files holds the path the next file prompt returns, so the menu action runs without a
    // real dialog.
    prompts.files = {QString::fromStdString((temp / "Snake.jar").string())};
    window->FindAction("MICreateCorrectJAD")->trigger();
    EXPECT_EQ(prompts.asked.back().text, "Java JAR file|*.jar");
    // The expected descriptor copies the manifest lines in order with CRLF endings, then adds
    // MIDlet-Jar-Size with the JAR's byte count and MIDlet-Jar-URL with the bare file name, not
    // the full path.
    EXPECT_EQ(ReadWholeFile((temp / "Snake.jad").string()),
              "MIDlet-1: Snake, /i.png, Snake\r\nMIDlet-Name: Snake\r\nMIDlet-Vendor: Acme\r\nMIDlet-Version: 1.0\r\n"
              "MIDlet-Jar-Size: " + std::to_string(size) + "\r\nMIDlet-Jar-URL: Snake.jar\r\n");
    EXPECT_EQ(window->LastResult(), "JAD written: " + QString::fromStdString((temp / "Snake.jad").string()));

    // A descriptor that cannot be written is reported as such, with the reason, not as a bad JAR.
    fs::copy_file(temp / "Snake.jar", temp / "Locked.jar");
    // A directory takes the name Locked.jad, so writing the descriptor fails while the copied JAR
    // stays a valid archive.
    fs::create_directory(temp / "Locked.jad");
    prompts.files = {QString::fromStdString((temp / "Locked.jar").string())};
    window->FindAction("MICreateCorrectJAD")->trigger();
    // Msg(430) filled with the path and an empty second argument gives the fixed prefix; the
    // failure reason must come after it, so the whole message is longer.
    const QString written = Msg(430).arg(QString::fromStdString((temp / "Locked.jad").string()), "");
    EXPECT_TRUE(prompts.Last().startsWith(written)) << prompts.Last().toStdString();
    EXPECT_GT(prompts.Last().size(), written.size()) << "the reason follows";
    EXPECT_FALSE(prompts.Last().contains(Msg(250)));

    // A file that is no archive at all: the report starts with Msg(250) and no descriptor is left
    // behind.
    WriteWholeFile((temp / "Bad.jar").string(), "no archive");
    prompts.files = {QString::fromStdString((temp / "Bad.jar").string())};
    window->FindAction("MICreateCorrectJAD")->trigger();
    EXPECT_TRUE(prompts.Last().startsWith(Msg(250))) << prompts.Last().toStdString();
    EXPECT_FALSE(fs::exists(temp / "Bad.jad"));
}

}  // namespace
}  // namespace quillon::testing
