// /api/save: the accepted-path rule (refused paths open no dialog), the dialog's settings, the
// failures of the dialog, the kdialog fall-back, and the real zenity under xvfb-run driven with
// xdotool (a typed name, Enter, Escape, the question before replacing a file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <list>
#include <set>
#include <sstream>
#include <thread>

#include "links_export_env.h"
#include "shell/application.h"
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
        EXPECT_EQ(text::json_text(shell::api_save(body, recording("/never/used.docx"))),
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
    for (const fs::path& p :
         {out() / "good.docx", out() / "sub" / ".." / "good.docx", out() / "sub" / "alias.docx"}) {
        auto accepted = shell::accepted_path(platform::path_string(p));
        ASSERT_TRUE(accepted.has_value()) << p;
        EXPECT_EQ(*accepted, fs::canonical(out() / "good.docx"));
    }
    // The results folder reached through a link to it is still the results folder.
    fs::create_directory_symlink(out(), env.root() / "via-link");
    EXPECT_TRUE(
        shell::accepted_path(platform::path_string(env.root() / "via-link" / "good.docx")).has_value());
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
    EXPECT_EQ(text::json_text(r), "{\"ok\": true, \"saved\": \"" + target.string() + "\"}");
    EXPECT_EQ(read_file(target), "新的内容");
    EXPECT_EQ(read_file(src), "新的内容");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(last_options.initial_name, "报告.docx");

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"保存.docx"});

    // A place that cannot be written fails the request.
    EXPECT_THROW(
        shell::api_save(save_body(src), recording((env.root() / "no" / "such" / "dir.docx").string())),
        std::runtime_error);
}

TEST_F(SaveTest, DialogFailuresAnswerCannotOpen) {
    const std::string src = result("a.docx");
    auto broken = [](const platform::SaveDialogOptions&) -> std::optional<std::string> {
        throw std::runtime_error("显示器不见了");
    };
    EXPECT_EQ(text::json_text(shell::api_save(save_body(src), broken)),
              R"({"ok": false, "error": "无法打开保存框：显示器不见了"})");

    // The native dialog without a desktop, and without any dialog program.
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    Json r = shell::api_save(save_body(src));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"].get<std::string>().rfind("无法打开保存框：没有可用的图形桌面", 0), 0u) << r.dump();

    env.set("DISPLAY", ":97");
    env.set("PATH", (env.root() / "empty-bin").string());
    EXPECT_EQ(text::json_text(shell::api_save(save_body(src))),
              R"({"ok": false, "error": "无法打开保存框：未找到 zenity 或 kdialog，请安装其中之一"})");
}

// Without zenity, kdialog is used; its arguments arrive as a list, whatever characters they hold.
TEST_F(SaveTest, KdialogIsTheFallBack) {
    const std::string src = result("报告 $(touch x) ;.docx", "kdialog bytes");
    const fs::path bin = env.root() / "bin", log = env.root() / "kdialog.log", chosen = env.root() / "chosen";
    write_file(bin / "kdialog", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                                    log.string() + "\"\necho \"" + chosen.string() + "\"\n");
    fs::permissions(bin / "kdialog", fs::perms::owner_all);
    env.set("PATH", bin.string());
    env.set("DISPLAY", ":97");

    Json r = shell::api_save(save_body(src));
    // The name had no extension, so the default one was added.
    EXPECT_EQ(text::json_text(r), "{\"ok\": true, \"saved\": \"" + chosen.string() + ".docx\"}");
    EXPECT_EQ(read_file(chosen.string() + ".docx"), "kdialog bytes");
    EXPECT_EQ(
        read_file(log),
        "[--title]\n[保存排版结果]\n[--getsavefilename]\n[报告 $(touch x) ;.docx]\n[*.docx|Word 文档]\n");
    EXPECT_FALSE(fs::exists("x"));
}

// A name typed without an extension gets it; when that makes it the name of an existing file, the
// user is asked (zenity's own question never saw that name), and a "no" goes back to the dialog
// with the full name. A stand-in zenity plays the user from a script of answers.
TEST_F(SaveTest, AddedExtensionOnAnExistingFileIsAskedAbout) {
    const std::string src = result("报告.docx", "fresh");
    const fs::path bin = env.root() / "bin", dest = env.root() / "dest", log = env.root() / "zenity.log";
    write_file(dest / "short.docx", "old");
    // Call n answers with line n of "answers": an exit status, then what to print.
    write_file(bin / "zenity",
               "#!/bin/sh\nn=$(($(cat \"" + (env.root() / "count").string() +
                   "\" 2>/dev/null || echo 0) + 1))\n"
                   "echo $n > \"" +
                   (env.root() / "count").string() +
                   "\"\n"
                   "printf '%s|' \"$@\" >> \"" +
                   log.string() + "\"; echo >> \"" + log.string() +
                   "\"\n"
                   "line=$(sed -n \"${n}p\" \"" +
                   (env.root() / "answers").string() +
                   "\")\n"
                   "out=${line#* }; [ -n \"$out\" ] && [ \"$out\" != \"$line\" ] && echo \"$out\"\n"
                   "exit ${line%% *}\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    env.set("DISPLAY", ":97");
    const std::string short_name = (dest / "short").string();

    // "short" -> asked, no -> the dialog again with short.docx -> chosen.
    write_file(env.root() / "answers", "0 " + short_name + "\n1\n0 " + short_name + ".docx\n");
    Json r = shell::api_save(save_body(src));
    EXPECT_EQ(text::json_text(r), "{\"ok\": true, \"saved\": \"" + short_name + ".docx\"}");
    EXPECT_EQ(read_file(dest / "short.docx"), "fresh");
    std::istringstream calls(read_file(log));
    std::vector<std::string> lines;
    for (std::string l; std::getline(calls, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("--file-selection|--save|"), std::string::npos);
    EXPECT_NE(lines[0].find("|--filename=报告.docx|"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("--question|--title=保存排版结果|--text=“short.docx”已存在。要替换它吗？|", 0),
              0u)
        << lines[1];
    EXPECT_NE(lines[2].find("|--filename=" + short_name + ".docx|"), std::string::npos) << lines[2];

    // Asked and confirmed: replaced at once. Cancelled at the question and then in the dialog:
    // nothing written.
    for (const auto& [answers, expected] : std::vector<std::pair<std::string, std::string>>{
             {"0 " + short_name + "\n0\n", "{\"ok\": true, \"saved\": \"" + short_name + ".docx\"}"},
             {"0 " + short_name + "\n1\n1\n", R"({"ok": false, "cancelled": true})"}}) {
        write_file(dest / "short.docx", "old");
        fs::remove(env.root() / "count");
        write_file(env.root() / "answers", answers);
        EXPECT_EQ(text::json_text(shell::api_save(save_body(src))), expected);
        EXPECT_EQ(read_file(dest / "short.docx"),
                  expected.find("cancelled") != std::string::npos ? "old" : "fresh");
    }

    // A helper that fails in another way is a failure to show the dialog, with its last words.
    fs::remove(env.root() / "count");
    write_file(env.root() / "answers", "5\n");
    Json failed = shell::api_save(save_body(src));
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["error"].get<std::string>().rfind("无法打开保存框：zenity 异常退出（状态 5）", 0), 0u)
        << failed.dump();
}

// ---- the real zenity under xvfb-run, driven with xdotool ----

class ZenitySaveTest : public SaveTest {
  protected:
    // Requests in flight. Declared before the display: when a test fails half-way, the display
    // goes first, which ends the dialogs, so these can finish instead of waiting forever.
    std::list<std::future<Json>> pending;
    std::unique_ptr<qf_env::Background> xvfb;
    fs::path old_cwd = fs::current_path();
    std::set<std::string> seen;  // dialog windows already handled, as "window/pid" (X reuses ids)
    int display_lock = -1;

    void SetUp() override {
        if (!platform::which("zenity") || !platform::which("xvfb-run") || !platform::which("xdotool"))
            GTEST_SKIP() << "zenity, xvfb-run and xdotool are needed";
        // CTest runs these cases in parallel processes; two xvfb-run -a started together can end up
        // on one display, where each test then sees the other's dialogs. One at a time, then.
        display_lock = ::open("/tmp/quillfast-zenity-test.lock", O_CREAT | O_RDWR, 0666);
        if (display_lock >= 0) ::flock(display_lock, LOCK_EX);
        // xvfb-run -a picks a free display; two runs racing for one retry. The shell waits for the
        // end of its input, which comes when the test lets go of it (or dies).
        for (int attempt = 0; attempt < 3 && !xvfb; ++attempt) {
            auto proc = std::make_unique<qf_env::Background>(
                std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                                         "echo \"$DISPLAY $XAUTHORITY\"; cat >/dev/null"});
            if (auto line = proc->read_line(std::chrono::seconds(30));
                line && line->find(' ') != std::string::npos) {
                env.set("DISPLAY", line->substr(0, line->find(' ')));
                env.set("XAUTHORITY", line->substr(line->find(' ') + 1));
                xvfb = std::move(proc);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300 * (attempt + 1)));
            }
        }
        ASSERT_TRUE(xvfb) << "Xvfb did not start";
    }
    void TearDown() override {
        xvfb.reset();
        fs::current_path(old_cwd);
        if (display_lock >= 0) ::close(display_lock);
    }
    // The dialog opens in the current folder; names are typed bare, since a typed folder path
    // brings up the chooser's completion pop-up, which would take the Enter key.
    void work_in(const fs::path& folder) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }

    static platform::RunResult xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::RunOptions o;
        o.timeout = std::chrono::seconds(20);
        return platform::run_process(argv, o);
    }
    // The visible windows of zenity dialogs, as "window/pid".
    static std::vector<std::string> dialog_windows() {
        std::vector<std::string> ids;
        std::istringstream in(xdotool({"search", "--onlyvisible", "--class", "zenity"}).out);
        for (std::string id; std::getline(in, id);) {
            if (id.empty()) continue;
            std::string pid = xdotool({"getwindowpid", id}).out;
            while (!pid.empty() && pid.back() == '\n') pid.pop_back();
            ids.push_back(id + "/" + pid);
        }
        return ids;
    }
    // Waits until exactly `count` dialog windows are visible, one of them new, and gives the new
    // one the keyboard.
    void await_new_window(size_t count) {
        // GTK dialogs can take long to map on a loaded two-core machine.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::vector<std::string> ids;
        while (std::chrono::steady_clock::now() < deadline) {
            ids = dialog_windows();
            if (ids.size() == count) {
                for (const auto& id : ids) {
                    if (seen.count(id)) continue;
                    seen.insert(id);
                    xdotool({"windowfocus", "--sync", id.substr(0, id.find('/'))});
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::string shown;
        for (const auto& id : ids) shown += " " + id + (seen.count(id) ? "(old)" : "");
        // A request that has already answered tells why no dialog came (zenity could not start).
        std::string answers;
        for (auto& f : pending)
            if (f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                answers += " " + text::json_text(f.get());
        throw std::runtime_error("no new dialog window among " + std::to_string(count) + "; visible:" + shown +
                                 "; requests answered:" + (answers.empty() ? " none" : answers));
    }
    // Waits until exactly `count` dialog windows are visible (one has gone) and gives the keyboard
    // to the one left in front.
    void await_windows(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::string> ids = dialog_windows();
            if (ids.size() == count) {
                if (!ids.empty()) xdotool({"windowfocus", "--sync", ids.back().substr(0, ids.back().find('/'))});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("the dialog windows did not come down to " + std::to_string(count));
    }
    static void keys(const std::string& key) { xdotool({"key", "--clearmodifiers", key}); }
    static void type_name(const std::string& text) {
        keys("ctrl+a");
        xdotool({"type", "--delay", "15", text});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Starts the request on its own thread, as the service does.
    std::future<Json>& save_async(const std::string& path) {
        pending.push_back(
            std::async(std::launch::async, [path] { return shell::api_save(save_body(path)); }));
        return pending.back();
    }
    static Json wait(std::future<Json>& f) {
        if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the save request did not finish";
            return Json();
        }
        return f.get();
    }
};

TEST_F(ZenitySaveTest, TypedNameAndEnterSavesACopy) {
    const std::string src = result("报告.docx", "zenity 保存的内容");
    const fs::path folder = env.root() / "保存到这里";
    work_in(folder);

    // The folder's Chinese name comes back from zenity; the typed name is ASCII, since xdotool
    // types other characters by remapping keys on the fly, which drops some when the machine is busy.
    auto& first = save_async(src);
    await_new_window(1);
    type_name("my-report.docx");
    keys("Return");
    Json r = wait(first);
    EXPECT_EQ(text::json_text(r),
              "{\"ok\": true, \"saved\": \"" + (folder / "my-report.docx").string() + "\"}");
    EXPECT_EQ(read_file(folder / "my-report.docx"), "zenity 保存的内容");
    EXPECT_EQ(read_file(src), "zenity 保存的内容");

    // A name typed without an extension gets ".docx".
    auto& second = save_async(src);
    await_new_window(1);
    type_name("plain");
    keys("Return");
    r = wait(second);
    EXPECT_EQ(r["saved"], (folder / "plain.docx").string());
    EXPECT_EQ(read_file(folder / "plain.docx"), "zenity 保存的内容");
    EXPECT_FALSE(fs::exists(folder / "plain"));
}

TEST_F(ZenitySaveTest, EscapeCancelsAndCopiesNothing) {
    const std::string src = result("通知.docx");
    work_in(env.root() / "dest");
    auto& request = save_async(src);
    await_new_window(1);
    keys("Escape");
    EXPECT_EQ(text::json_text(wait(request)), R"({"ok": false, "cancelled": true})");
    std::vector<fs::path> everything;
    for (const auto& e : fs::recursive_directory_iterator(env.root()))
        if (e.path().filename() == "通知.docx") everything.push_back(e.path());
    EXPECT_EQ(everything.size(), 1u);  // only the result itself
}

// zenity asks before replacing: Escape declines (a second Escape leaves the dialog), Enter agrees.
TEST_F(ZenitySaveTest, ReplacingAFileIsAskedFirst) {
    const std::string src = result("报告.docx", "new");
    const fs::path folder = env.root() / "dest";
    work_in(folder);
    write_file(folder / "exists.docx", "old");

    auto& declined = save_async(src);
    await_new_window(1);
    type_name("exists.docx");
    keys("Return");
    await_new_window(2);
    keys("Escape");
    // The question gone, the chooser takes the second Escape (sent any sooner, a busy machine
    // could hand it to the question still closing, and the chooser would stay open).
    await_windows(1);
    keys("Escape");
    EXPECT_EQ(text::json_text(wait(declined)), R"({"ok": false, "cancelled": true})");
    EXPECT_EQ(read_file(folder / "exists.docx"), "old");

    auto& accepted = save_async(src);
    await_new_window(1);
    type_name("exists.docx");
    keys("Return");
    await_new_window(2);
    keys("Return");
    EXPECT_EQ(wait(accepted)["saved"], (folder / "exists.docx").string());
    EXPECT_EQ(read_file(folder / "exists.docx"), "new");
}

}  // namespace
