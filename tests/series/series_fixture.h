// The fixture of the series store's suites: the library in a fake host in a temporary folder,
// with the seam kit's in-memory machine-wide registry and a recorder of the folders it creates.
#pragma once

#include <gtest/gtest.h>

#include "support/seam_kit.h"
#include "support/test_support.h"

namespace series_test {

using seam_kit::ScopedOperation;

// A host program in a temporary folder (no drive), with its own settings file, an in-memory
// registry and no real folder creation.
class SeriesTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    testing_support::FakeHost host{dir.path()};
    seam_kit::MemoryRegistry registry;
    seam_kit::FolderRecorder folders;
};

}  // namespace series_test
