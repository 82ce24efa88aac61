#pragma once

#include "Runtime/files/VirtualFileSystem.h"
#include "platform/linux/files/UserFolders.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// A fresh temporary folder per test, the process's file system, and user folders
// ($HOME and the XDG variables) pointed into the temporary folder, so that no test
// touches the real ones. The file system's current directory is the folder.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        if (!VirtualFileSystemExists())
        {
            CreateVirtualFileSystem();
            m_CreatedFileSystem = true;
        }
        m_SavedCurrentDirectory = VirtualFileSystem::SetCurrentDirectory(m_Root.c_str()).c_str();
        const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
        for (int i = 0; i < 4; ++i)
        {
            const char* value = getenv(variables[i]);
            m_SavedEnvironment[i] = value != nullptr ? value : "";
            m_HadEnvironment[i] = value != nullptr;
            unsetenv(variables[i]);
        }
        mkdir(Path("home").c_str(), 0755);
        setenv("HOME", Path("home").c_str(), 1);
        ResetUserFolderCaches();
    }

    void TearDown() override
    {
        const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
        for (int i = 0; i < 4; ++i)
        {
            if (m_HadEnvironment[i])
                setenv(variables[i], m_SavedEnvironment[i].c_str(), 1);
            else
                unsetenv(variables[i]);
        }
        ResetUserFolderCaches();
        VirtualFileSystem::SetCurrentDirectory(m_SavedCurrentDirectory.c_str());
        if (m_CreatedFileSystem)
            DestroyVirtualFileSystem();
        RemoveTree(m_Root);
    }

    static void RemoveTree(const std::string& path)
    {
        nftw(path.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }

    static void WriteFile(const std::string& path, const std::string& contents)
    {
        std::ofstream out(path, std::ios::binary);
        out << contents;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

    static bool PathExists(const std::string& path)
    {
        struct stat status;
        return lstat(path.c_str(), &status) == 0;
    }

    static bool IsDirectoryOnDisk(const std::string& path)
    {
        struct stat status;
        return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    VirtualFileSystem& FileSystem() { return *GetFileSystem(); }

    // Runs the body in a child process as the unprivileged user "nobody" (when the
    // tests run as root, as they do in CI), so that file permissions apply; the
    // temporary folder is opened to that user. Returns the body's result, which is 0
    // when its checks held; -1 when the child could not be run as that user.
    int RunUnprivileged(const std::function<int()>& body)
    {
        const struct passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr)
            return -1;
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        chmod(m_Root.c_str(), 0777);
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0)
        {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
                _exit(255);
            _exit(body());
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
    }

    // Hands a file made by the test to the user the unprivileged child runs as.
    static void GiveToNobody(const std::string& path)
    {
        const struct passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nullptr, nobody);
        ASSERT_EQ(0, chown(path.c_str(), nobody->pw_uid, nobody->pw_gid));
    }

    std::string m_Root;
    bool m_CreatedFileSystem = false;
    std::string m_SavedCurrentDirectory;
    std::string m_SavedEnvironment[4];
    bool m_HadEnvironment[4] = {};
};
