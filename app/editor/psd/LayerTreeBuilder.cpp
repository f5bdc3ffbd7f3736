#include "editor/psd/LayerTreeBuilder.h"

#include "editor/psd/LayerContent.h"

namespace tessaly {

namespace {

struct GroupFrame {
    std::int64_t openerIndex = 0;
    bool openedByDivider = false;
    std::vector<LayerNode> children;
};

bool isFill(PsdAdjustmentType type) {
    return type == PsdAdjustmentType::solidColor || type == PsdAdjustmentType::gradientFill ||
           type == PsdAdjustmentType::patternFill;
}

class TreeBuilder {
public:
    explicit TreeBuilder(const std::shared_ptr<const PsdDocument>& document) : m_document(document) {}

    std::vector<LayerNode> build() {
        const auto& layers = m_document->layers;
        for (std::size_t i = 0; i < layers.size(); ++i) visit(static_cast<std::int64_t>(i), layers[i]);
        // Frames left open: their members surface at the top level, innermost first.
        while (!m_stack.empty()) {
            std::vector<LayerNode> orphans = std::move(m_stack.back().children);
            m_stack.pop_back();
            for (LayerNode& node : orphans) m_roots.push_back(std::move(node));
        }
        return std::move(m_roots);
    }

private:
    void visit(std::int64_t index, const PsdLayer& layer) {
        switch (layer.sectionType()) {
            case PsdSectionType::openFolder:
            case PsdSectionType::closedFolder:
                // Closes a frame opened by a divider (bottom-to-top storage), else opens one
                // (top-to-bottom storage).
                if (topOpenedByDivider()) {
                    closeTop(index);
                } else {
                    open(index, false);
                }
                break;
            case PsdSectionType::boundingDivider:
                if (m_stack.empty() || topOpenedByDivider()) {
                    open(index, true);
                } else {
                    closeTop(index);
                }
                break;
            case PsdSectionType::other:
                append({index, shared(index), classifyLayer(*m_document, layer), {}});
                break;
        }
    }

    bool topOpenedByDivider() const { return !m_stack.empty() && m_stack.back().openedByDivider; }

    void open(std::int64_t index, bool byDivider) { m_stack.push_back({index, byDivider, {}}); }

    void closeTop(std::int64_t closerIndex) {
        GroupFrame frame = std::move(m_stack.back());
        m_stack.pop_back();
        append({frame.openerIndex, shared(closerIndex), LayerKind::group, std::move(frame.children)});
    }

    void append(LayerNode node) {
        auto& target = m_stack.empty() ? m_roots : m_stack.back().children;
        target.push_back(std::move(node));
    }

    // The record, sharing ownership of the whole document.
    std::shared_ptr<const PsdLayer> shared(std::int64_t index) const {
        return {m_document, &m_document->layers[static_cast<std::size_t>(index)]};
    }

    std::shared_ptr<const PsdDocument> m_document;
    std::vector<GroupFrame> m_stack;
    std::vector<LayerNode> m_roots;
};

}  // namespace

bool hasLayerPixels(const PsdDocument& document, const PsdLayer& layer) {
    const int count = baseChannelCount(document.colorMode);
    for (int id = 0; id < count; ++id) {
        if (layer.channel(static_cast<std::int16_t>(id)) == nullptr) return false;
    }
    return true;
}

LayerKind classifyLayer(const PsdDocument& document, const PsdLayer& layer) {
    if (hasEditableText(layer)) return LayerKind::text;
    const std::optional<PsdAdjustmentType> type = layerAdjustmentType(layer);
    // Photoshop stores empty colour channels for adjustment layers, so their block decides.
    if (type && !isFill(*type)) return LayerKind::adjustment;
    if (hasLayerPixels(document, layer)) return LayerKind::raster;
    return type ? LayerKind::adjustment : LayerKind::unknown;
}

std::vector<LayerNode> buildLayerTree(const std::shared_ptr<const PsdDocument>& document) {
    return TreeBuilder(document).build();
}

}  // namespace tessaly
