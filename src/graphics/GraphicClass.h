// Class descriptors of the graphic family: a name for messages, the base class, and a factory,
// so that registries can hold classes and create objects from them.
#pragma once

#include <functional>
#include <memory>

namespace varnel {

class TGraphic;

struct TGraphicClass {
    const char* Name;
    const TGraphicClass* Parent;
    std::function<std::unique_ptr<TGraphic>()> Create;

    // This class or one derived from it.
    bool InheritsFrom(const TGraphicClass& base) const {
        for (const TGraphicClass* c = this; c != nullptr; c = c->Parent)
            if (c == &base) return true;
        return false;
    }
};

// Declares the descriptor of a graphic class inside its class body.
#define VARNEL_GRAPHIC_CLASS(Name)                          \
public:                                                     \
    static const TGraphicClass& StaticClass();              \
    const TGraphicClass& ClassType() const override { return Name::StaticClass(); }

// Defines the descriptor in the class's source file; Parent is the base's StaticClass().
#define VARNEL_DEFINE_GRAPHIC_CLASS(Name, ParentExpr)                                             \
    const TGraphicClass& Name::StaticClass() {                                                    \
        static const TGraphicClass descriptor{#Name, ParentExpr,                                  \
                                              [] { return std::unique_ptr<TGraphic>(new Name); }}; \
        return descriptor;                                                                        \
    }

}  // namespace varnel
