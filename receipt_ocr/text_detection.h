#pragma once

#include "receipt_ocr/rgb_image.h"

#include <QPointF>

#include <span>
#include <vector>

namespace tarvesk {

// A model input [batch, 3, height, width]: items one after another, each as blue, green and red planes
// of values in -1..1.
struct ModelInput {
    std::vector<float> data;
    int width = 0;
    int height = 0;
    int batch = 1;
};

// A text region in photo pixels, possibly slanted.
struct TextBox {
    QPointF topLeft;
    QPointF topRight;
    QPointF bottomRight;
    QPointF bottomLeft;
    double score = 0;

    double width() const;   // the longer of the top and bottom edges
    double height() const;  // the longer of the left and right edges

    // Corners sorted into place: the two leftmost are the left pair, each pair ordered by y.
    static TextBox ordered(std::array<QPointF, 4> corners, double score);
};

// Writes the image resampled to targetWidth x rows, normalised, as three planes of stride x rows values
// starting at offset. Columns from targetWidth to stride are left as they are.
void fillNormalised(const RgbImage& image, std::span<float> values, int stride, int targetWidth, int rows,
                    qsizetype offset = 0);

// The detector's side: its input from the photo, and text boxes from its probability map.
struct TextDetection {
    struct Size {
        int width;
        int height;
    };
    static Size inputSize(int width, int height);
    static ModelInput input(const RgbImage& image);
    static std::vector<TextBox> boxes(std::span<const float> probabilities, int photoHeight, int photoWidth,
                                      int mapHeight, int mapWidth);
    // The share of the photo's pixels that are dark (luminance under 96), sampled on a grid.
    static double darkShare(const RgbImage& image);
    // The boxes of a second pass added to those of the first, but for those that cover a first one
    // (more than a third of the smaller of the two boxes' bounding rectangles overlaps).
    static std::vector<TextBox> merged(std::vector<TextBox> first, const std::vector<TextBox>& second);
};

}  // namespace tarvesk
