-- 团队面板 v2.05
-- 由发布脚本生成，请勿手工修改
RaidGrid = {}
function RaidGrid.OnFrameCreate()
	RaidGrid.Layout(5, 5)
end
