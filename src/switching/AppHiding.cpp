/*
 * Applies the hide rule: an exact, case-sensitive bundle identifier match against the frontmost
 * application, checked only when the preference is on.
 */
#include "switching/AppHiding.h"

namespace vexlin {

bool isFrontmostApplication(const AppMapping& mapping, const std::optional<QString>& frontmostBundleIdentifier)
{
    return frontmostBundleIdentifier && *frontmostBundleIdentifier == mapping.bundleIdentifier;
}

bool shortcutHidesFrontmostApplication(const AppMapping& mapping, bool hidesFrontmostApplication,
    const std::function<std::optional<QString>()>& frontmostBundleIdentifier)
{
    // Because of the && short-circuit, the provider is called only when the preference is on.
    return hidesFrontmostApplication && isFrontmostApplication(mapping, frontmostBundleIdentifier());
}

} // namespace vexlin
