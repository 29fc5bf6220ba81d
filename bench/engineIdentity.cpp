/* Which xwSound library the module runs on: the recording, null and reference engines share
   a file name, so a program looks at what the process has mapped and where the module's
   engine functions resolve before it trusts any timing. */
#include <dlfcn.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include "zorvBench.h"

namespace zorvbench {

namespace {

std::set<std::string> MappedFilesNamed(const std::string &fileName) {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (std::filesystem::path(path).filename() == fileName) found.insert(path);
    }
    return found;
}

std::string FileOf(const void *address) {
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    return std::filesystem::weakly_canonical(info.dli_fname).string();
}

std::string RelativeToProgram(const std::string &file) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::path(file).filename().string();
    return std::filesystem::relative(file, program.parent_path(), ec).string();
}

} // namespace

EngineIdentity IdentifyEngine(const char *markerSymbol, const char *engineLabel) {
    EngineIdentity id;
    id.xwSoundFilesMapped = int(MappedFilesNamed("libxwSound.so").size());
    id.recorderLoaded = dlsym(RTLD_DEFAULT, "xwRec_CallCount") != nullptr;

    /* The module's own search scope: the module first, then the libraries it needs. */
    void *module = dlopen("libxwSound2.so", RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        id.problem = "the module is not loaded";
        return id;
    }
    const std::string playFile = FileOf(dlsym(module, "kroSound_PlaySound"));
    const std::string markerFile = FileOf(dlsym(module, markerSymbol));
    dlclose(module);
    id.engineFile = RelativeToProgram(playFile);

    std::ostringstream why;
    if (id.xwSoundFilesMapped != 1) why << id.xwSoundFilesMapped << " libxwSound.so files mapped; ";
    if (id.recorderLoaded) why << "the recording engine is loaded; ";
    if (playFile.empty()) why << "the module's kroSound_PlaySound does not resolve; ";
    if (markerFile.empty() || markerFile != playFile)
        why << "the module's engine functions are not the " << engineLabel << "'s; ";
    id.problem = why.str();
    id.isExpected = id.problem.empty();
    return id;
}

} // namespace zorvbench
