// /api/save: the accepted-path rule (refused paths open no dialog), the dialog's settings, the
// failures of the dialog, the kdialog fall-back, and the real zenity under xvfb-run driven with
// xdotool (a typed name, Enter, Escape, the question before replacing a file).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "links_export_env.h"
#include "shell/app.h"
#include "shell/export.h"
#include "text/json.h"

namespace {

namespace fs = std::filesystem;
using qf_env::read_file;
using qf_env::write_file;
using text::Json;

Json save_body(const Json& path) {
    Json b = Json::object();
    b["path"] = path;
    return b;
}

class SaveTest : public ::testing::Test {
protected:
    qf_env::PrivateEnv env;
    int dialogs = 0;
    platform::SaveDialogOptions last_options;

    // A dialog that records its call and answers `answer`.
    shell::SaveDialog recording(std::optional<std::string> answer) {
        return [this, answer](const platform::SaveDialogOptions& o) {
            ++dialogs;
            last_options = o;
            return answer;
        };
    }
    fs::path out() const { return shell::output_dir(); }
    std::string result(const std::string& name, const std::string& bytes = "result bytes") {
        write_file(out() / platform::u8path(name), bytes);
        return platform::path_string(out() / platform::u8path(name));
    }
};

TEST_F(SaveTest, RefusedPathsAnswerMissingAndOpenNoDialog) {
    result("good.docx");
    const fs::path outside = env.root() / "elsewhere" / "x.docx";
    write_file(outside, "outside");
    fs::create_symlink(outside, out() / "link-out.docx");
    fs::create_directories(out() / "folder.docx");
    // A sibling folder whose name merely starts with the results folder's name is not inside it.
    write_file(env.tmp() / "plumeth_output_other" / "y.docx", "sibling");

    const std::vector<Json> bodies = {
        save_body(platform::path_string(outside)),
        save_body(platform::path_string(out() / "missing.docx")),
        save_body(""),
        Json::parse("{}"),
        save_body(nullptr),
        save_body(42),
        save_body(Json::array({platform::path_string(out() / "good.docx")})),
        save_body(platform::path_string(out() / "link-out.docx")),
        save_body(platform::path_string(out() / "folder.docx")),
        save_body(platform::path_string(out())),
        save_body(platform::path_string(out() / ".." / "plumeth_output_other" / "y.docx")),
        save_body(platform::path_string(out() / ".." / ".." / "elsewhere" / "x.docx")),
        save_body(platform::path_string(out() / "good.docx") + std::string(1, '\0') + "tail"),
    };
    for (const Json& body : bodies) {
        EXPECT_EQ(text::dump_json(shell::api_save(body, recording("/never/used.docx"))),
                  R"({"ok": false, "error": "文件不存在，请先排版"})")
            << body.dump();
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_THROW(shell::api_save(Json::parse("[1]"), recording(std::nullopt)), std::runtime_error);
}

TEST_F(SaveTest, AcceptedPathsResolveLinksAndDotDotInsideTheFolder) {
    const std::string good = result("good.docx", "good");
    fs::create_directories(out() / "sub");
    fs::create_symlink(out() / "good.docx", out() / "sub" / "alias.docx");
    for (const fs::path& p : {out() / "good.docx", out() / "sub" / ".." / "good.docx", out() / "sub" / "alias.docx"}) {
        auto accepted = shell::accepted_path(platform::path_string(p));
        ASSERT_TRUE(accepted.has_value()) << p;
        EXPECT_EQ(*accepted, fs::canonical(out() / "good.docx"));
    }
    // The results folder reached through a link to it is still the results folder.
    fs::create_directory_symlink(out(), env.root() / "via-link");
    EXPECT_TRUE(shell::accepted_path(platform::path_string(env.root() / "via-link" / "good.docx")).has_value());
}

TEST_F(SaveTest, DialogSettingsFollowTheExtension) {
    struct Case {
        std::string name, ext, label, pattern;
    };
    const std::vector<Case> cases = {
        {"报告.docx", ".docx", "Word 文档", "*.docx"},
        {"NOTICE.DOCX", ".docx", "Word 文档", "*.docx"},
        {"Plumeth批量排版_20240102_030405.zip", ".zip", "ZIP 压缩包", "*.zip"},
        {"a.b.Docx", ".docx", "Word 文档", "*.docx"},
    };
    for (const Case& c : cases) {
        auto o = shell::save_dialog_options(out() / platform::u8path(c.name));
        EXPECT_EQ(o.title, "保存排版结果");
        EXPECT_EQ(o.initial_name, c.name);
        EXPECT_EQ(o.default_extension, c.ext) << c.name;
        EXPECT_EQ(o.filter_label, c.label) << c.name;
        EXPECT_EQ(o.filter_pattern, c.pattern) << c.name;
    }
    // The test binary's folder has no ui/logo.png: the dialog keeps its default icon.
    EXPECT_EQ(shell::save_dialog_options(out() / "a.docx").icon_png, "");

    platform::SaveDialogOptions o = shell::save_dialog_options(out() / "报告.docx");
    EXPECT_EQ(platform::zenity_save_arguments(o, o.initial_name),
              (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                        "--title=保存排版结果", "--filename=报告.docx",
                                        "--file-filter=Word 文档 | *.docx"}));
    const fs::path logo = env.root() / "ui" / "logo.png";
    write_file(logo, "png");
    o.icon_png = logo.string();
    EXPECT_EQ(platform::zenity_save_arguments(o, o.initial_name).back(), "--window-icon=" + logo.string());
}

TEST_F(SaveTest, ChosenPathReceivesACopyAndTheResultStays) {
    const std::string src = result("报告.docx", "新的内容");
    const fs::path target = env.root() / "我的文件夹" / "保存.docx";
    fs::create_directories(target.parent_path());
    write_file(target, "older and longer content that must go entirely");

    Json r = shell::api_save(save_body(src), recording(target.string()));
    EXPECT_EQ(text::dump_json(r), "{\"ok\": true, \"saved\": \"" + target.string() + "\"}");
    EXPECT_EQ(read_file(target), "新的内容");
    EXPECT_EQ(read_file(src), "新的内容");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(last_options.initial_name, "报告.docx");

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(target.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"保存.docx"});

    // A place that cannot be written fails the request.
    EXPECT_THROW(shell::api_save(save_body(src), recording((env.root() / "no" / "such" / "dir.docx").string())),
                 std::runtime_error);
}

TEST_F(SaveTest, DialogFailuresAnswerCannotOpen) {
    const std::string src = result("a.docx");
    auto broken = [](const platform::SaveDialogOptions&) -> std::optional<std::string> {
        throw std::runtime_error("显示器不见了");
    };
    EXPECT_EQ(text::dump_json(shell::api_save(save_body(src), broken)),
              R"({"ok": false, "error": "无法打开保存框：显示器不见了"})");

    // The native dialog without a desktop, and without any dialog program.
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    Json r = shell::api_save(save_body(src));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"].get<std::string>().rfind("无法打开保存框：没有可用的图形桌面", 0), 0u) << r.dump();

    env.set("DISPLAY", ":97");
    env.set("PATH", (env.root() / "empty-bin").string());
    EXPECT_EQ(text::dump_json(shell::api_save(save_body(src))),
              R"({"ok": false, "error": "无法打开保存框：未找到 zenity 或 kdialog，请安装其中之一"})");
}

// Without zenity, kdialog is used; its arguments arrive as a list, whatever characters they hold.
TEST_F(SaveTest, KdialogIsTheFallBack) {
    const std::string src = result("报告 $(touch x) ;.docx", "kdialog bytes");
    const fs::path bin = env.root() / "bin", log = env.root() / "kdialog.log", chosen = env.root() / "chosen";
    write_file(bin / "kdialog", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + log.string() +
                                    "\"\necho \"" + chosen.string() + "\"\n");
    fs::permissions(bin / "kdialog", fs::perms::owner_all);
    env.set("PATH", bin.string());
    env.set("DISPLAY", ":97");

    Json r = shell::api_save(save_body(src));
    // The name had no extension, so the default one was added.
    EXPECT_EQ(text::dump_json(r), "{\"ok\": true, \"saved\": \"" + chosen.string() + ".docx\"}");
    EXPECT_EQ(read_file(chosen.string() + ".docx"), "kdialog bytes");
    EXPECT_EQ(read_file(log),
              "[--title]\n[保存排版结果]\n[--getsavefilename]\n[报告 $(touch x) ;.docx]\n[*.docx|Word 文档]\n");
    EXPECT_FALSE(fs::exists("x"));
}

// ---- the real zenity under xvfb-run, driven with xdotool ----

class ZenitySaveTest : public SaveTest {
protected:
    std::unique_ptr<qf_env::Background> xvfb;

    void SetUp() override {
        if (!platform::which("zenity") || !platform::which("xvfb-run") || !platform::which("xdotool"))
            GTEST_SKIP() << "zenity, xvfb-run and xdotool are needed";
        // xvfb-run -a picks a free display; two runs racing for one retry.
        for (int attempt = 0; attempt < 3 && !xvfb; ++attempt) {
            auto proc = std::make_unique<qf_env::Background>(std::vector<std::string>{
                "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                "echo \"$DISPLAY $XAUTHORITY\"; exec sleep 600"});
            if (auto line = proc->read_line(std::chrono::seconds(30)); line && line->find(' ') != std::string::npos) {
                env.set("DISPLAY", line->substr(0, line->find(' ')));
                env.set("XAUTHORITY", line->substr(line->find(' ') + 1));
                xvfb = std::move(proc);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300 * (attempt + 1)));
            }
        }
        ASSERT_TRUE(xvfb) << "Xvfb did not start";
    }

    static std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::RunOptions o;
        o.timeout = std::chrono::seconds(30);
        return qf_env::run_ok(argv, o);
    }
    // Waits for a window with exactly this title and gives it the keyboard.
    static void focus(const std::string& title) {
        std::string ids = xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
        std::string id = ids.substr(0, ids.find('\n'));
        xdotool({"windowfocus", "--sync", id});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    static void keys(const std::string& key) {
        xdotool({"key", "--clearmodifiers", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    static void type_name(const std::string& text) {
        keys("ctrl+a");
        xdotool({"type", "--delay", "15", text});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Starts the request on its own thread, as the service does.
    std::future<Json> save_async(const std::string& path) {
        return std::async(std::launch::async, [path] { return shell::api_save(save_body(path)); });
    }
    static Json wait(std::future<Json>& f) {
        EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return f.get();
    }
};

TEST_F(ZenitySaveTest, TypedNameAndEnterSavesACopy) {
    const std::string src = result("报告.docx", "zenity 保存的内容");
    const fs::path folder = env.root() / "保存到这里";
    fs::create_directories(folder);

    auto request = save_async(src);
    focus("保存排版结果");
    type_name((folder / "我的报告.docx").string());
    keys("Return");
    Json r = wait(request);
    EXPECT_EQ(text::dump_json(r), "{\"ok\": true, \"saved\": \"" + (folder / "我的报告.docx").string() + "\"}");
    EXPECT_EQ(read_file(folder / "我的报告.docx"), "zenity 保存的内容");
    EXPECT_EQ(read_file(src), "zenity 保存的内容");

    // A name typed without an extension gets ".docx".
    request = save_async(src);
    focus("保存排版结果");
    type_name((folder / "plain").string());
    keys("Return");
    r = wait(request);
    EXPECT_EQ(r["saved"], (folder / "plain.docx").string());
    EXPECT_EQ(read_file(folder / "plain.docx"), "zenity 保存的内容");
    EXPECT_FALSE(fs::exists(folder / "plain"));
}

TEST_F(ZenitySaveTest, EscapeCancelsAndCopiesNothing) {
    const std::string src = result("通知.docx");
    auto request = save_async(src);
    focus("保存排版结果");
    keys("Escape");
    EXPECT_EQ(text::dump_json(wait(request)), R"({"ok": false, "cancelled": true})");
    std::vector<fs::path> everything;
    for (const auto& e : fs::recursive_directory_iterator(env.root()))
        if (e.path().filename() == "通知.docx") everything.push_back(e.path());
    EXPECT_EQ(everything.size(), 1u);  // only the result itself
}

TEST_F(ZenitySaveTest, ReplacingAFileIsAskedFirst) {
    const std::string src = result("报告.docx", "new");
    const fs::path folder = env.root() / "dest";
    write_file(folder / "exists.docx", "old");
    write_file(folder / "short.docx", "old too");

    // zenity's own question; Escape declines it, a second Escape leaves the dialog.
    auto request = save_async(src);
    focus("保存排版结果");
    type_name((folder / "exists.docx").string());
    keys("Return");
    keys("Escape");
    keys("Escape");
    EXPECT_EQ(text::dump_json(wait(request)), R"({"ok": false, "cancelled": true})");
    EXPECT_EQ(read_file(folder / "exists.docx"), "old");

    // Accepted with Enter, the file is replaced.
    request = save_async(src);
    focus("保存排版结果");
    type_name((folder / "exists.docx").string());
    keys("Return");
    keys("Return");
    EXPECT_EQ(wait(request)["saved"], (folder / "exists.docx").string());
    EXPECT_EQ(read_file(folder / "exists.docx"), "new");

    // A name that gets its extension from us is asked about by us: declined, the dialog comes back
    // with the full name; accepted there (zenity asks again, Enter), the file is replaced.
    request = save_async(src);
    focus("保存排版结果");
    type_name((folder / "short").string());
    keys("Return");
    focus("保存排版结果");  // the question has the same title
    keys("Escape");
    focus("保存排版结果");
    keys("Return");
    keys("Return");
    EXPECT_EQ(wait(request)["saved"], (folder / "short.docx").string());
    EXPECT_EQ(read_file(folder / "short.docx"), "new");
}

}  // namespace
