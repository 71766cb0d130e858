// The output file under allocation failure: whichever allocation fails, no temporary file is
// left beside the output and a file that was there keeps its contents.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <string>

#include "common/tool_error.h"
#include "formats/output_file.h"
#include "support/test_allocator.h"

namespace {

using wexlor::test::failAfter;
using wexlor::test::stopFailing;
using wexlor_cli::OutputFile;

// A fresh directory under /tmp for one run, removed with its files on destruction, so that
// entries() shows only what that run left behind.
class Directory {
public:
    Directory() {
        // mkdtemp writes the generated name over the six X characters, so the pattern must be a
        // writable array.
        char pattern[] = "/tmp/wexlor-output-file-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Directory() {
        // rmdir removes only an empty directory, so the files go first.
        for (const std::string& name : entries()) std::remove((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        DIR* directory = opendir(path_.c_str());
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(directory);
        return names;
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(OutputFile, NoAllocationFailureLeavesATemporaryFile) {
    // A name long enough that its copies are allocated.
    const std::string name = "an-output-with-a-name-longer-than-any-short-string.pcap";
    bool completed = false;
    // Allows one more allocation per run, from 0 up, until a run gets through to the end; the
    // limit of 200 keeps the loop finite.
    for (unsigned long allowed = 0; !completed && allowed < 200; ++allowed) {
        SCOPED_TRACE("the allocation after " + std::to_string(allowed) + " fails");
        Directory directory;
        const std::string path = directory.file(name);
        { std::ofstream(path) << "before"; }
        // Set only now, so that the setup above does not use up the allowance.
        failAfter(allowed);
        try {
            OutputFile output(path);
            output.write("after", 5);
            output.commit();
            // Reached only once commit() has returned; a throw from it still expects the old
            // contents.
            completed = true;
        } catch (const std::bad_alloc&) {
        } catch (const wexlor_cli::ToolError&) {
        }
        // Comes before the checks, which allocate too; output is already destroyed by then, so its
        // cleanup ran under the failure setting.
        stopFailing();
        EXPECT_EQ(directory.entries(), std::vector<std::string>{name});
        EXPECT_EQ(contents(path), completed ? "after" : "before");
    }
    // Fails if the limit ended the loop before any run succeeded.
    EXPECT_TRUE(completed);
}

}  // namespace
