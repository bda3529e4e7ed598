// The window's jobs: uploads and pastes stored in job folders of their own, run by worker processes
// with the saved profile.
#include "shell/window_jobs.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "platform/fs.h"
#include "shell/profile_store.h"
#include "shell/worker_process.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

void write_whole_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) throw std::runtime_error("无法写入临时文件：" + platform::path_string(path));
}

}  // namespace

text::Json format_window_job(const std::string& src_path, const std::string& job_dir) {
    SavedProfile saved = load_saved_profile();
    WorkerOptions options;
    options.job_dir = job_dir;
    std::error_code ec;
    if (!saved.warning && fs::exists(saved_profile_path(), ec)) options.profile_path = platform::path_string(saved_profile_path());
    text::Json record = format_via_worker(src_path, options);
    if (saved.warning)
        record["profile_warning"] = *saved.warning;
    else if (!saved.changes.empty() && record.value("ok", false) == true)
        record["custom_settings"] = saved.changes.size();
    return record;
}

std::string upload_suffix(const std::string& name) {
    std::string suffix = platform::file_suffix(name);
    return suffix.empty() ? ".docx" : suffix;
}

std::string upload_file_name(const std::string& name) {
    return platform::file_stem(name) + upload_suffix(name);
}

text::Json api_file(const std::map<std::string, std::string>& params,
                    const std::function<void(const fs::path&)>& store_upload) {
    auto it = params.find("name");
    std::string name = (it == params.end() || it->second.empty()) ? "文档.docx" : it->second;
    // A NUL would cut the path short in the system's calls and store the file under another name.
    if (name.find('\0') != std::string::npos) throw std::runtime_error("文件名无效：不能含有空字符");
    std::string suffix = upload_suffix(name);

    // The job's own folder: no other job's upload of the same name meets this one, and the folder
    // goes with everything in it when the job has ended, however it ended.
    platform::FolderGuard job(make_job_dir());
    fs::path dir = platform::u8path(job.path());
    fs::path temp_path = dir / platform::u8path("plm_upload" + suffix);
    store_upload(temp_path);

    // The upload takes its own name (folder parts are dropped); a name the file system refuses
    // leaves it under the temp name.
    fs::path path = temp_path;
    fs::path wanted = dir / platform::u8path(upload_file_name(name));
    if (wanted != temp_path && wanted.parent_path() == dir) {
        std::error_code ec;
        fs::rename(temp_path, wanted, ec);
        if (!ec) path = wanted;
    }
    return format_window_job(platform::path_string(path), job.path());
}

text::Json api_text(const text::Json& j) {
    std::string pasted;
    if (j.contains("text")) {
        if (!j["text"].is_string()) throw std::runtime_error("粘贴内容格式错误：text 必须是文本");
        pasted = j["text"].get<std::string>();
    }
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    platform::FolderGuard job(make_job_dir());
    fs::path path = platform::u8path(job.path()) / platform::u8path("Plumeth粘贴文本_" + std::to_string(secs) + ".txt");
    write_whole_file(path, platform::native_line_ends(pasted));
    return format_window_job(platform::path_string(path), job.path());
}

}  // namespace shell
