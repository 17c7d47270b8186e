#pragma once

#include "shell/MenuBarStatusImageProviding.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

namespace vexlin {

// Draws the status item's icon from a monochrome template, 18 by 18 points at
// scales 1 and 2, with an attention badge cut into its upper right corner,
// tinted in one colour for the panel it sits on.
class SystemMenuBarStatusImageProvider final : public MenuBarStatusImageProviding {
public:
    static constexpr int kPointSize = 18;

    // The template: only its alpha counts. Nothing, or an empty image, when
    // there is none. Its device pixel ratio gives its size in points.
    using TemplateIcon = std::function<std::optional<QImage>()>;
    // The colour the template is drawn in.
    using TemplateColor = std::function<QColor()>;

    explicit SystemMenuBarStatusImageProvider(
        TemplateIcon templateIcon = defaultTemplateIcon(), TemplateColor templateColor = defaultTemplateColor());

    QIcon image(MenuBarIconState state) override;

    // One representation at a scale (1 or 2): 18·scale pixels square.
    std::optional<QImage> drawRepresentation(const QImage& templateImage, MenuBarIconState state, int scale) const;

    // The program's "MenuBarIcon" picture, rendered from its SVG resource.
    static TemplateIcon defaultTemplateIcon();
    // Light on a dark application palette, dark on a light one: the tray
    // follows the desktop's colour scheme, and so does the palette.
    static TemplateColor defaultTemplateColor();

private:
    TemplateIcon templateIcon_;
    TemplateColor templateColor_;
};

} // namespace vexlin
