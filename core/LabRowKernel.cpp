/*
 * Builds CLabRowKernel from a cube-root table, two 3x3 matrices and a white, and gives the
 * pixel-by-pixel line loops. The accessor constructors take the process-wide table, and the gained
 * one starts from the plain kernel before recording its gain.
 */
#include "core/LabRowKernel.h"

#include "core/ImageAccess.h"
#include "core/StdMatrix.h"

#include <vector>

std::array<double, 9> MatrixCoefficients(const CStdMatrix& m)
{
    // Any other shape gives the identity instead of reading nine elements from data that may not
    // hold them.
    if (m.GetRows() != 3 || m.GetCols() != 3)
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<double>& data = m.GetData();
    std::array<double, 9> out{};
    for (std::size_t i = 0; i < 9; ++i)
        out[i] = data[i];
    return out;
}

CLabRowKernel::CLabRowKernel(const CPow1by3Table& table, const CStdMatrix& rgbToXyz,
                             const CStdMatrix& xyzToRgb, const CCIEXYZ& white)
    : m_roots(table.GetEntries().data()), m_rootValues(table.GetRoots().data()),
      m_valueScale(table.GetValueScale()), m_indexScale(table.GetIndexScale()),
      m_toXyz(MatrixCoefficients(rgbToXyz)), m_toRgb(MatrixCoefficients(xyzToRgb))
{
    for (std::size_t i = 0; i < 3; ++i)
    {
        m_white[i] = white[i];
        // The reciprocal is kept so that each ratio t is a product, which the vector code repeats
        // in the same order.
        m_invWhite[i] = 1.0 / white[i];
    }
}

CLabRowKernel::CLabRowKernel(const CAccessRGBImageByLab& access)
    : CLabRowKernel(GetPow1by3Table(), access.GetRGBToXYZ(), access.GetXYZToRGB(),
                    access.GetWhite())
{}

CLabRowKernel::CLabRowKernel(const CAccessRGBImageByLab& access, const CCIEXYZ& gain)
    : CLabRowKernel(access)
{
    for (std::size_t i = 0; i < 3; ++i)
    {
        m_gain[i] = gain[i];
        // m_gained turns true once any channel differs from 1.0, so ToLabLine uses the gained
        // block only then.
        m_gained = m_gained || gain[i] != 1.0;
    }
}

void CLabRowKernel::ToLabLineScalar(const RGB16* px, std::size_t n, double* L, double* a,
                                    double* b) const
{
    for (std::size_t i = 0; i < n; ++i)
        ToLab(px[i], L[i], a[i], b[i]);
}

void CLabRowKernel::FromLabLineScalar(const double* L, const double* a, const double* b,
                                      std::size_t n, RGB16* px) const
{
    for (std::size_t i = 0; i < n; ++i)
        px[i] = FromLab(L[i], a[i], b[i]);
}
