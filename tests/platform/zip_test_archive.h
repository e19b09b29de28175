// The reader's and the extractor's tests: a scratch folder per test and a
// small real ZIP archive in it (zip_fixture.h writes it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h" // freshSandbox, readFile
#include "zip_fixture.h"

namespace ferro::test {

namespace fs = std::filesystem;

class ZipTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = ferro::test::freshSandbox("ferro-zip", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string make(const std::vector<ZipItem> &items)
    {
        std::string path = (dir / "a.zip").string();
        writeZip(path, items);
        return path;
    }
};

} // namespace ferro::test
