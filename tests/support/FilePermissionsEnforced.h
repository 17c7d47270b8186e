#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexlin::testing {

// Makes file permissions apply to the calling thread even when it runs as
// root (as CI does), while it lives: capabilities belong to each thread, and
// a thread started meanwhile keeps the lowered ones for good.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced()
    {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~FilePermissionsEnforced() { ::syscall(SYS_capset, &header_, saved_); }

    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

} // namespace vexlin::testing
