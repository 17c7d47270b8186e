#pragma once

#include <functional>
#include <memory>

namespace vexlin {

class MappingEditorModel;

// The mapping editor's window as the coordinator drives it. Main thread only.
class MappingEditorWindowPresenting {
public:
    virtual ~MappingEditorWindowPresenting() = default;

    // Builds the window over the model the first time, centres it on the
    // display the placement preference chooses, shows it and gives it the
    // keyboard focus.
    virtual void present(const std::shared_ptr<MappingEditorModel>& model) = 0;
    // Closes the window without calling the close handler.
    virtual void close() = 0;
    // Called on the main thread after the user closed the window; a later
    // call replaces the handler.
    virtual void setCloseHandler(std::function<void()> handler) = 0;
};

} // namespace vexlin
