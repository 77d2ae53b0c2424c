// The dictionary file larger than the memory: read in bounded memory and time (a child process shows its
// peak memory).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "store/dictfile.h"
#include "store/storefiles.h"
#include "support/fake_host.h"
#include "support/test_files.h"

// A sanitizer's own memory (the address sanitizer's freed blocks kept aside, the thread sanitizer's
// shadow of every access) stands in the peak too; clang says so through __has_feature, gcc through
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_SANITIZER_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_SANITIZER_MEMORY 1
#endif

namespace kv {
namespace {

using test::FakeHost;
using test::FreshFolder;
using test::WriteFile;

// A dictionary file far larger than the memory (a sparse file of 64 GB without a line end): the load
// reads its start only, says so, and keeps the movements; a child process does it, so that its peak
// memory can be seen.
TEST(DictionaryFile, AFileLargerThanMemoryIsReadInBoundedMemory) {
    const std::string folder = FreshFolder();
    WriteFile(folder + kMovementFile, std::string(3 * sizeof(TMovement), '\0'));
    {
        const int fd = ::open((folder + kDictionaryFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
        ::close(fd);
    }
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        FakeHost host;
        Store loaded;
        const bool ok = DBLoadStage(host, folder, loaded) && loaded.table.count() == 3;
        std::string text = ok ? "loaded" : "not loaded";
        for (const auto& m : host.messages) text += "\n" + m.caption + ": " + m.text;
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(report[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said,
              "loaded\nОшибка файла: Файл \"KvDI.wbz\" больше, чем может занимать словарь (256 МБ текстов): "
              "загружено только его начало.");
    // the limit of the texts and a line as long as it, at the most, and little beside them (ru_maxrss is in
    // kilobytes); under a sanitizer it only must end
#if !defined(KV_SANITIZER_MEMORY)
    EXPECT_LT(usage.ru_maxrss, 3 * static_cast<long>(kDictionaryTextLimit >> 10));
#endif
}

}  // namespace
}  // namespace kv
