-- 地图标记 v1.0
-- 由发布脚本生成，请勿手工修改
MapMark = { bShowHerb = true, bShowOre = true }
