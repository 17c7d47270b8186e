#pragma once

#include "hud/MappingEditorModel.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vexlin {

class WrappingTextLabel;

// The mapping editor's content, drawn from its model: the key combination
// as a heading, what the key does, the application's icon, name and path,
// the buttons that change a letter, a progress row while saving and the
// error of the last change. It never writes the model; its buttons call the
// model's actions. Controls carry object names beginning with
// "mapping-editor." and accessible names for assistive technologies.
class MappingEditorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIconSide = 44;
    // The placeholder sits this far inside the icon box.
    static constexpr int kPlaceholderInset = 7;

    // The icon box's picture, kIconSide points square at the given
    // device-pixel ratio: the image scaled to fit and centred, or, without
    // one, the placeholder filling the box less its inset.
    static QPixmap iconPixmap(const std::optional<QImage>& image, const QIcon& placeholder, qreal devicePixelRatio);

    explicit MappingEditorView(std::shared_ptr<MappingEditorModel> model, QWidget* parent = nullptr);
    ~MappingEditorView() override;

    const std::shared_ptr<MappingEditorModel>& model() const { return model_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Shows what the model holds now.
    void refresh();
    // The muted texts in the palette's secondary colour.
    void applyColors();
    void refreshLetter(const MappingEditorLetterState& letter);
    void refreshApplicationRow(const AppMapping& mapping);
    void refreshCandidates(const std::vector<FileUrl>& candidates);

    std::shared_ptr<MappingEditorModel> model_;
    ObservationTokenPtr observation_;

    QLabel* heading_;
    WrappingTextLabel* dockSlot_;
    QLabel* unbound_;
    QWidget* applicationRow_;
    QLabel* icon_;
    QLabel* name_;
    WrappingTextLabel* path_;
    WrappingTextLabel* problem_;
    WrappingTextLabel* ambiguous_;
    QWidget* candidates_;
    QVBoxLayout* candidateLines_;
    std::vector<FileUrl> shownCandidates_;
    QWidget* buttonRow_;
    QPushButton* primary_;
    QPushButton* remove_;
    QWidget* savingRow_;
    QLabel* savingText_;
    WrappingTextLabel* error_;
};

} // namespace vexlin
