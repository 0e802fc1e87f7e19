#!/usr/bin/env bash
# Draws the splash picture (299 x 180, alpha channel) with ImageMagick, and the
# same picture for 150 % and 200 % displays (splash_150.png, splash_200.png):
# drawn at that size, the text at that size, each size the 100 % one scaled
# and rounded half up as the program rounds. The results are committed and
# carried in the program as resources; a second run gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

scale=100
# sc <length>: a whole length at 100 %, at the scale, rounded half up.
sc() { echo $(( ($1 * scale * 2 + 100) / 200 )); }
# fx <number>: a size at 100 %, times the scale.
fx() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%g", v * s / 100 }'; }
# cc <coordinate>: a drawing coordinate (pixel centres at whole numbers) at the scale.
cc() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%g", (v + 0.5) * s / 100 - 0.5 }'; }
# dot <x> <y>: a dot of radius 4 at 100 %, centred on x,y.
dot() { echo "circle $(cc $1),$(cc $2) $(awk -v c="$(cc $1)" -v r="$(fx 4)" 'BEGIN { printf "%g", c + r }'),$(cc $2)"; }

splash() {  # splash <percent> <output>
    scale=$1
    local w h inset iw ih
    w=$(sc 299); h=$(sc 180); inset=$(sc 4)
    iw=$(( w - 2 * inset )); ih=$(( h - 2 * inset ))
    convert -size ${w}x${h} xc:none \
      \( -size ${iw}x${ih} gradient:'#2f5d50-#14302a' \
         \( -size ${iw}x${ih} xc:none -fill white -draw "roundrectangle 0,0 $(( iw - 1 )),$(( ih - 1 )) $(fx 18),$(fx 18)" \) \
         -alpha off -compose CopyOpacity -composite \) \
      -geometry +${inset}+${inset} -compose over -composite \
      -fill none -stroke '#c9e6b4' -strokewidth $(fx 2) \
      -draw "roundrectangle $(cc 5),$(cc 5) $(cc 293),$(cc 175) $(fx 17),$(fx 17)" \
      -stroke none -fill '#e9f5de' -font "$font" -pointsize $(fx 44) -gravity north -annotate +0+$(sc 34) '玄枢匣' \
      -fill '#a9cf94' -pointsize $(fx 14) -annotate +0+$(sc 96) '剑侠情缘网络版叁 插件助手' \
      -fill '#d6ead0' -pointsize $(fx 12) -gravity south -annotate +0+$(sc 22) '正在连接服务器，请稍候…' \
      -fill '#7fbf6a' -stroke none -draw "$(dot 40 150)" -draw "$(dot 258 150)" \
      -strip -define png:exclude-chunk=date,time PNG32:"$2"
}

splash 100 splash.png
splash 150 splash_150.png
splash 200 splash_200.png
